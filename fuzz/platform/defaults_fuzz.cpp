// The defaults loader on arbitrary file contents: the JSON document and the tagged values in it
// (bytes as base64, dictionaries wrapped because a key looks like a tag). Beyond not crashing:
// whatever loads is written as a document that loads again as the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "platform/Defaults.h"

using pellam::platform::Defaults;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString problem;
    int skipped = 0;
    const std::optional<QVariantMap> values = Defaults::parseDocument(bytes, &problem, &skipped);
    if (!values)
        return 0;
    int skippedAgain = 0;
    const std::optional<QVariantMap> again =
        Defaults::parseDocument(Defaults::documentOf(*values), &problem, &skippedAgain);
    if (!again || skippedAgain != 0 || *again != *values)
        std::abort();
    return 0;
}
