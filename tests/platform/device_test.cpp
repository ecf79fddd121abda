/*
 * Checks the device facts: an identifier derived from a machine id, expected in an uppercase
 * 8-4-4-4-12 hexadecimal form that is the same for equal ids, differs for different ones and does
 * not show the id itself; the model read from files under a given root; and the fallback of
 * localizedString. Each model case writes its files into a fresh temporary folder laid out like
 * "/", so only that case's files are read.
 */
#include "platform/system/Device.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/system/Localize.h"
#include "support/TestSupport.h"

using namespace pellam::platform;

TEST(Device, IdentifierIsAStableHashOfTheMachineId)
{
    const QByteArray machineId = "4f1b2c3d4e5f60718293a4b5c6d7e8f9";
    // The trailing newline is added here and left off below, and both forms must give the same
    // identifier.
    auto id = Device::identifierFromMachineId(machineId + "\n");
    ASSERT_TRUE(id);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(*id)
                    .hasMatch())
        << id->toStdString();
    EXPECT_EQ(id, Device::identifierFromMachineId(machineId));
    // This id differs from the one above only in its first digit, and that alone must change the
    // identifier.
    EXPECT_NE(id, Device::identifierFromMachineId("0f1b2c3d4e5f60718293a4b5c6d7e8f9"));
    // The machine id itself does not show through.
    EXPECT_FALSE(id->remove(u'-').contains(QString::fromLatin1(machineId).left(8), Qt::CaseInsensitive));
    // An id made only of whitespace gives no identifier at all.
    EXPECT_FALSE(Device::identifierFromMachineId(" \n"));

    // Two calls must agree, since the identifier has to be stable within one run.
    EXPECT_EQ(Device::uniqueIdentifier(), Device::uniqueIdentifier());
    EXPECT_FALSE(Device::name().isEmpty());
}

// The model from a folder laid out like "/": the device tree first, then the firmware's product
// name, each made short, placeholders skipped.
TEST(Device, ModelFromTheDeviceTreeOrTheFirmware)
{
    // Each case has a reason shown on failure, the files to write as paths relative to the root
    // with their raw bytes, and the model expected from them.
    const struct {
        const char* why;
        std::vector<std::pair<const char*, QByteArray>> files;
        const char* model;
    } kCases[] = {
        {"a phone's device tree, NUL-terminated, its revision dropped",
         {{"proc/device-tree/model", QByteArray("Pine64 PinePhone (1.2)\0", 23)}},
         "Pine64 PinePhone"},
        {"the device tree where /proc has no link to it",
         {{"sys/firmware/devicetree/base/model", "Raspberry Pi 4 Model B Rev 1.4"}},
         "Raspberry Pi 4 Model B"},
        {"the device tree wins over the firmware table",
         {{"proc/device-tree/model", "OnePlus 6"}, {"sys/class/dmi/id/product_name", "Board"}},
         "OnePlus 6"},
        {"a PC's product name",
         {{"sys/class/dmi/id/product_name", "Standard PC (Q35 + ICH9, 2009)\n"}},
         "Standard PC"},
        {"a placeholder is no name",
         {{"sys/class/dmi/id/product_name", "To Be Filled By O.E.M.\n"}},
         ""},
        {"an empty device tree model falls through to the firmware",
         {{"proc/device-tree/model", QByteArray(1, '\0')},
          {"sys/class/dmi/id/product_name", "XPS 13 9310"}},
         "XPS 13 9310"},
        {"a long name is cut at a word",
         {{"sys/class/dmi/id/product_name", "Extremely Long Product Name For A Laptop"}},
         "Extremely Long Product"},
        {"nothing to read", {}, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // A new temporary root for each case, so that one case's files never reach the next case.
        pellam::test::TempDir root;
        const QString rootPath = QString::fromStdString(root.path());
        for (const auto& [path, text] : c.files) {
            const QString file = QDir(rootPath).filePath(QLatin1String(path));
            // mkpath makes every folder missing on the way, such as proc/device-tree, before the
            // file is opened.
            QDir().mkpath(QFileInfo(file).path());
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(text);
        }
        // Where no model is expected, the answer must be the empty string.
        EXPECT_EQ(QString::fromLatin1(c.model), Device::modelUnder(rootPath));
    }
}

TEST(Localize, DefaultTextOrElseKey)
{
    EXPECT_EQ(QStringLiteral("Network Error"),
              localizedString(QStringLiteral("NETWORK_ERROR"), QStringLiteral("Network Error")));
    // With no default text given, the key itself comes back.
    EXPECT_EQ(QStringLiteral("Cancel"), localizedString(QStringLiteral("Cancel")));
}
