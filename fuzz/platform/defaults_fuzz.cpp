// The defaults loader on arbitrary file contents: the JSON document, the keys it repeats, and the
// tagged values in it (bytes as base64, dictionaries wrapped because a key looks like a tag).
// Beyond not crashing: a document is written back as the same document, without a repeated key,
// and its values, read and stored again, load again as the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "platform/storage/Defaults.h"
#include "platform/storage/JsonRepeatedKeys.h"

using pellam::platform::Defaults;
using pellam::platform::JsonRepeatedKeys;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const JsonRepeatedKeys repeated =
        JsonRepeatedKeys::find(std::string_view(reinterpret_cast<const char*>(data), size));
    if (repeated.listed.size() > repeated.count)
        std::abort();
    QString problem;
    const std::optional<QJsonObject> document = Defaults::parseDocument(bytes, &problem);
    if (!document)
        return 0;
    const QByteArray text = Defaults::documentOf(*document);
    const std::optional<QJsonObject> written = Defaults::parseDocument(text, &problem);
    if (!written || *written != *document ||
        JsonRepeatedKeys::find(std::string_view(text.constData(), static_cast<size_t>(text.size())))
                .count != 0)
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
