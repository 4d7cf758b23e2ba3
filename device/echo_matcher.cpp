#include "device/echo_matcher.h"

#include <algorithm>
#include <iterator>

namespace cmdlookup {

void EchoMatcher::reset() {
    awaited_.clear();
    echo_.clear();
    echoing_ = false;
}

void EchoMatcher::sent(const Bytes& frame) {
    if (!echoing_ && echo_.empty()) {
        // A line not known to hand frames back: only the latest frame's echo is awaited. A frame
        // without a reply whose echo never came is no echo still to come: a reply that begins as
        // that frame does (a read-back begins with the delays just written) is the reply.
        awaited_.clear();
    }
    awaited_.push_back(frame);
    if (awaited_.size() > kMaxAwaited) {
        awaited_.pop_front();  // commands with no reply on a line that hands nothing back
    }
}

Bytes EchoMatcher::take(const Bytes& bytes, std::vector<Echo>& echoes) {
    Bytes rest;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (awaited_.empty()) {
            rest.insert(rest.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end());
            break;
        }
        const Bytes& sent = awaited_.front();
        echo_.push_back(bytes[i]);
        const bool prefix = std::equal(echo_.begin(), echo_.end(), sent.begin());
        const bool mismatched = !prefix && echoing_ && echo_.front() == sent.front();
        if (!prefix && !mismatched) {
            // No echo: this line does not hand frames back (or no longer does).
            rest.insert(rest.end(), echo_.begin(), echo_.end());
            echo_.clear();
            awaited_.clear();
            echoing_ = false;
            continue;
        }
        if (echo_.size() == sent.size()) {
            echoing_ = true;
            Bytes frame = std::move(awaited_.front());
            awaited_.pop_front();
            Bytes echo = std::move(echo_);
            echo_.clear();
            echoes.push_back({std::move(frame), std::move(echo), prefix});
        }
    }
    return rest;
}

Bytes EchoMatcher::release() {
    awaited_.clear();
    Bytes started = std::move(echo_);
    echo_.clear();
    return started;
}

}  // namespace cmdlookup
