#include "host/relay/relayframe.h"

#include <utility>

namespace relay {
namespace {

void PutNumber(std::string& out, uint32_t value) {
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

void PutString(std::string& out, const std::string& value) {
    PutNumber(out, static_cast<uint32_t>(value.size()));
    out += value;
}

// Walks the fields of one body; every read fails once the body is short.
class CFieldReader {
public:
    CFieldReader(const char* data, size_t size) noexcept : m_data(data), m_left(size) {}

    bool Number(uint32_t& value) noexcept {
        if (m_left < 4) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(m_data);
        value = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
        m_data += 4;
        m_left -= 4;
        return true;
    }
    bool String(std::string& value) {
        uint32_t length = 0;
        if (!Number(length) || length > m_left) return false;
        value.assign(m_data, length);
        m_data += length;
        m_left -= length;
        return true;
    }
    bool AtEnd() const noexcept { return m_left == 0; }

private:
    const char* m_data;
    size_t m_left;
};

}  // namespace

bool IsUtf8(const std::string& text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char lead = *p++;
        if (lead < 0x80) continue;
        int more;
        uint32_t code;
        uint32_t least;
        if ((lead & 0xE0) == 0xC0) {
            more = 1, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (end - p < more) return false;
        for (int i = 0; i < more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        p += more;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    }
    return true;
}

CRelayFrame CRelayFrame::Hello(const std::string& address) {
    CRelayFrame frame;
    frame.type = FrameType::Hello;
    frame.number = kVersion;
    frame.address = address;
    return frame;
}

CRelayFrame CRelayFrame::Welcome(uint32_t status) {
    CRelayFrame frame;
    frame.type = FrameType::Welcome;
    frame.status = status;
    return frame;
}

CRelayFrame CRelayFrame::Send(uint32_t id, const std::string& to, const std::string& text) {
    CRelayFrame frame;
    frame.type = FrameType::Send;
    frame.number = id;
    frame.address = to;
    frame.text = text;
    return frame;
}

CRelayFrame CRelayFrame::Result(uint32_t id, uint32_t status) {
    CRelayFrame frame;
    frame.type = FrameType::Result;
    frame.number = id;
    frame.status = status;
    return frame;
}

CRelayFrame CRelayFrame::Deliver(const std::string& from, const std::string& text) {
    CRelayFrame frame;
    frame.type = FrameType::Deliver;
    frame.address = from;
    frame.text = text;
    return frame;
}

size_t CRelayFrame::BodySize() const noexcept {
    switch (type) {
    case FrameType::Hello:
        return 1 + 4 + 4 + address.size();
    case FrameType::Welcome:
        return 1 + 4;
    case FrameType::Send:
        return 1 + 4 + 4 + address.size() + 4 + text.size();
    case FrameType::Result:
        return 1 + 4 + 4;
    case FrameType::Deliver:
        return 1 + 4 + address.size() + 4 + text.size();
    }
    return 0;
}

bool CRelayFrame::AppendTo(std::string& out) const {
    size_t body = BodySize();
    if (body == 0 || body > kMaxFrameBody) return false;
    out.reserve(out.size() + kFrameHeader + body);
    PutNumber(out, static_cast<uint32_t>(body));
    out += static_cast<char>(type);
    switch (type) {
    case FrameType::Hello:
        PutNumber(out, number);
        PutString(out, address);
        break;
    case FrameType::Welcome:
        PutNumber(out, status);
        break;
    case FrameType::Send:
        PutNumber(out, number);
        PutString(out, address);
        PutString(out, text);
        break;
    case FrameType::Result:
        PutNumber(out, number);
        PutNumber(out, status);
        break;
    case FrameType::Deliver:
        PutString(out, address);
        PutString(out, text);
        break;
    }
    return true;
}

bool CRelayFrame::Parse(const char* body, size_t size, CRelayFrame& out) {
    if (size < 1) return false;
    CFieldReader fields(body + 1, size - 1);
    CRelayFrame frame;
    frame.type = static_cast<FrameType>(static_cast<unsigned char>(body[0]));
    bool ok;
    switch (frame.type) {
    case FrameType::Hello:
        ok = fields.Number(frame.number) && fields.String(frame.address);
        break;
    case FrameType::Welcome:
        ok = fields.Number(frame.status);
        break;
    case FrameType::Send:
        ok = fields.Number(frame.number) && fields.String(frame.address) && fields.String(frame.text);
        break;
    case FrameType::Result:
        ok = fields.Number(frame.number) && fields.Number(frame.status);
        break;
    case FrameType::Deliver:
        ok = fields.String(frame.address) && fields.String(frame.text);
        break;
    default:
        ok = false;
        break;
    }
    if (!ok || !fields.AtEnd()) return false;
    out = std::move(frame);
    return true;
}

}  // namespace relay
