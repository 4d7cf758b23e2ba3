// Frames and decoding: frame, decode, list.
#include "catalogue/command_types.h"
#include "cli/cli_texts.h"
#include "cli/command_line.h"
#include "cli/options.h"
#include "cli/subcommands.h"
#include "device/frame_text.h"
#include "device/stream_reader.h"

namespace cmdlookup::cli {

// BuildFrame hands back either a Failure or the frame as text. ReadFrameText turns that text into
// bytes, which WriteFrameText writes in the chosen form.
int RunFrame(const QCommandLineParser& parser) {
    std::optional<TextForm> form = TextForm::Spaced;
    // The assignment runs only when --format is given, so Spaced stays otherwise. An unknown name
    // leaves form empty and returns here, before *form is read.
    if (parser.isSet("format") && !(form = TextFormNamed(parser.value("format").toStdString()))) {
        return Fail({Text(kUnknownFormat).arg(parser.value("format"))});
    }
    const auto built = BuildFrame(parser);
    if (const auto* failure = std::get_if<Failure>(&built)) {
        return Fail(*failure);
    }
    const Bytes bytes = ReadFrameText(std::get<std::string>(built)).bytes;
    Out(FromStd(WriteFrameText(bytes, *form)));
    return kExitOk;
}

int RunDecode(const QCommandLineParser& parser) {
    // Joined with spaces, a frame typed without quotes as several arguments reads as one text.
    const PastedBytes pasted = ReadFrameText(parser.positionalArguments().join(' ').toStdString());
    if (!pasted.error.empty()) {
        return Fail({FromStd(pasted.error)});
    }
    int code = kExitOk;
    for (const PastedPiece& piece : SplitPasted(pasted.bytes)) {
        if (piece.decoded) {
            PrintDecoded({}, *piece.decoded);
            // A failed check sticks: later pieces that hold leave the code as it is, and the
            // remaining pieces are still printed.
            code = piece.decoded->checkHolds ? code : kExitBadCheck;
        } else {
            Out(Text(kUnrecognised) + "：" +
                FromStd(WriteFrameText(piece.bytes, TextForm::Spaced)));
            code = kExitBadCheck;
        }
    }
    return code;
}

int RunList() {
    // The number printed is the index into the table, from 0.
    for (int i = 0; i < kCommandTypeCount; ++i) {
        const CommandType& type = kCommandTypes[i];
        Out(QStringLiteral("%1  ").arg(i, 2) + FromStd(std::string(type.item)) + "  " +
            FromStd(LayoutText(type)));
    }
    return kExitOk;
}

}  // namespace cmdlookup::cli
