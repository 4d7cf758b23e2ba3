// Any bytes as a settings file: nothing crashes; a text that is read holds settings that can be
// written (every delay 0..120) and that write out and read back the same; a text that is refused
// says why in one line.
#include <QByteArray>

#include "fuzz/fuzz_target.h"
#include "settings/settings_file.h"

using namespace cmdlookup;
using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const SettingsRead read = SettingsFromJson(text);
    if (!read.settings) {
        Require(!read.error.isEmpty() && !read.error.contains(u'\n'));
        return 0;
    }
    Require(read.error.isEmpty());
    Require(SettingsError(*read.settings).empty());
    const SettingsRead again = SettingsFromJson(SettingsToJson(*read.settings));
    Require(again.settings && *again.settings == *read.settings);
    if (read.settings->source) {
        Require(read.settings->source->reply.size() == kMachineReplySize);
        Require(read.settings->source->address != 0);
    }
    return 0;
}
