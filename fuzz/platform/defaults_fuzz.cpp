// The defaults loader on arbitrary file contents: the JSON document and the tagged values in it
// (bytes as base64, dictionaries wrapped because a key looks like a tag). Beyond not crashing: a
// document is written back as the same document, and its values, read and stored again, load
// again as the same values.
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
    const std::optional<QJsonObject> document = Defaults::parseDocument(bytes, &problem);
    if (!document)
        return 0;
    const std::optional<QJsonObject> written =
        Defaults::parseDocument(Defaults::documentOf(*document), &problem);
    if (!written || *written != *document)
        std::abort();
    QJsonObject stored;
    for (auto it = document->begin(); it != document->end(); ++it)
        if (const auto json = Defaults::jsonOf(Defaults::valueOf(it.value())))
            stored.insert(it.key(), *json);
    const std::optional<QJsonObject> again =
        Defaults::parseDocument(Defaults::documentOf(stored), &problem);
    if (!again || again->size() != document->size())
        std::abort();
    for (auto it = document->begin(); it != document->end(); ++it)
        if (Defaults::valueOf(again->value(it.key())) != Defaults::valueOf(it.value()))
            std::abort();
    return 0;
}
