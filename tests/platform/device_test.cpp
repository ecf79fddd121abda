#include "platform/Device.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "platform/Localize.h"

using namespace pellam::platform;

TEST(Device, IdentifierIsAStableHashOfTheMachineId)
{
    const QByteArray machineId = "4f1b2c3d4e5f60718293a4b5c6d7e8f9";
    auto id = Device::identifierFromMachineId(machineId + "\n");
    ASSERT_TRUE(id);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(*id)
                    .hasMatch())
        << id->toStdString();
    EXPECT_EQ(id, Device::identifierFromMachineId(machineId));
    EXPECT_NE(id, Device::identifierFromMachineId("0f1b2c3d4e5f60718293a4b5c6d7e8f9"));
    // The machine id itself does not show through.
    EXPECT_FALSE(id->remove(u'-').contains(QString::fromLatin1(machineId).left(8), Qt::CaseInsensitive));
    EXPECT_FALSE(Device::identifierFromMachineId(" \n"));

    EXPECT_EQ(Device::uniqueIdentifier(), Device::uniqueIdentifier());
    EXPECT_FALSE(Device::name().isEmpty());
}

TEST(Localize, DefaultTextOrElseKey)
{
    EXPECT_EQ(QStringLiteral("Network Error"),
              localizedString(QStringLiteral("NETWORK_ERROR"), QStringLiteral("Network Error")));
    EXPECT_EQ(QStringLiteral("Cancel"), localizedString(QStringLiteral("Cancel")));
}
