/*
 * Converts line settings to and from the framing text people write, and works out how long bytes
 * take to cross the line. Both framing directions use one parity table, so they agree on the
 * letters. Nothing is kept between calls.
 */
#include "link/serial_settings.h"

#include <algorithm>
#include <iterator>

namespace cmdlookup {

namespace {

struct ParityLetter {
    QSerialPort::Parity parity;
    QChar letter;
};
constexpr ParityLetter kParities[] = {
    {QSerialPort::NoParity, u'N'},   {QSerialPort::EvenParity, u'E'},
    {QSerialPort::OddParity, u'O'},  {QSerialPort::SpaceParity, u'S'},
    {QSerialPort::MarkParity, u'M'},
};

}  // namespace

int WireTimeMs(std::size_t bytes, const SerialSettings& settings) {
    const int bits = 1 + settings.dataBits + (settings.parity == QSerialPort::NoParity ? 0 : 1) +
                     (settings.stopBits == QSerialPort::TwoStop ? 2 : 1);
    // Multiplied in 64 bits, then cut to whole milliseconds: 25 bytes as 8N1 at 9600 baud give 25
    // * 10 * 1000 / 9600 = 26. The baud rate must not be zero.
    return static_cast<int>(static_cast<qint64>(bytes) * bits * 1000 / settings.baudRate);
}

QString FramingText(const SerialSettings& settings) {
    QChar parity = u'N';
    for (const ParityLetter& p : kParities) {
        if (p.parity == settings.parity) {
            parity = p.letter;
        }
    }
    return QString::number(settings.dataBits) + parity +
           (settings.stopBits == QSerialPort::TwoStop ? u'2' : u'1');
}

bool SetFraming(SerialSettings& settings, const QString& text) {
    const std::optional<FramingParts> framing = ReadFraming(text);
    if (!framing) {
        return false;
    }
    // ReadFraming lets through only the five letters in kParities, so this search finds an entry
    // and its result is used without a check against the end.
    const auto parity =
        std::find_if(std::begin(kParities), std::end(kParities),
                     [&](const ParityLetter& p) { return p.letter == framing->parity; });
    settings.dataBits = static_cast<QSerialPort::DataBits>(framing->dataBits);
    settings.parity = parity->parity;
    settings.stopBits = framing->stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop;
    return true;
}

}  // namespace cmdlookup
