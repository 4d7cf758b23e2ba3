// The rules of the serial options as the command line and site files take them: the baud rates,
// the framing text ("8N1", "7E2") and the ranges of the reply timeout and the writer's pause.
// Qt Core only, so that the site file reads a line's options by the same rules without the link.
#pragma once

#include <QString>
#include <algorithm>
#include <iterator>
#include <optional>

namespace cmdlookup {

inline constexpr qint32 kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

inline bool IsSupportedBaudRate(qint32 baud) {
    return std::find(std::begin(kBaudRates), std::end(kBaudRates), baud) != std::end(kBaudRates);
}

// How long to wait for a query's reply, and how long a writer waits after each written frame.
inline constexpr int kMinReplyTimeoutMs = 1;
inline constexpr int kMaxReplyTimeoutMs = 60000;
inline constexpr int kMinWritePauseMs = 0;
inline constexpr int kMaxWritePauseMs = 10000;
// How often a damaged reply is asked for again: once unless told otherwise, at most five times.
inline constexpr int kDefaultRetries = 1;
inline constexpr int kMaxRetries = 5;

// A framing text read: 5..8 data bits, the parity letter (N, E, O, S, M) and 1 or 2 stop bits.
struct FramingParts {
    int dataBits = 8;
    QChar parity = u'N';
    int stopBits = 1;
};

// Any case, spaces around it allowed; nothing for a text that is no framing.
inline std::optional<FramingParts> ReadFraming(const QString& text) {
    const QString upper = text.trimmed().toUpper();
    if (upper.size() != 3 || upper[0] < u'5' || upper[0] > u'8' ||
        !QStringLiteral("NEOSM").contains(upper[1]) || (upper[2] != u'1' && upper[2] != u'2')) {
        return std::nullopt;
    }
    return FramingParts{upper[0].digitValue(), upper[1], upper[2].digitValue()};
}

}  // namespace cmdlookup
