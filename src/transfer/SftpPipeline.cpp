#include "transfer/SftpPipeline.h"

#include "transfer/SftpWire.h"

#include <algorithm>
#include <chrono>
#include <libssh2.h>
#include <unordered_map>

namespace
{

using namespace sftp;

// Data per write request: what OpenSSH's own client sends, and less than the
// 34,000-byte packets every server must take.
const size_t kWriteBytes = 32768;
// Larger replies are not SFTP: the connection is given up.
const uint32_t kMaxPacketBytes = 256 * 1024;

LIBSSH2_CHANNEL* Channel(void* p)
{
    return static_cast<LIBSSH2_CHANNEL*>(p);
}

} // namespace

struct CSftpPipeline::CRequest {
    enum Kind { OPEN, WRITE, CLOSE } kind;
    size_t file;
};

struct CSftpPipeline::CFileState {
    std::string handle;
    size_t writesWaiting = 0;
    bool refused = false;
};

int64_t CSftpPipeline::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CSftpPipeline::~CSftpPipeline()
{
    Disconnect();
}

uint32_t CSftpPipeline::Queue(uint8_t type, const std::string& body)
{
    const uint32_t id = m_nextId++;
    PutU32(m_out, uint32_t(body.size() + 5));
    m_out += char(type);
    PutU32(m_out, id);
    m_out += body;
    return id;
}

bool CSftpPipeline::Pump(bool& moved)
{
    moved = false;
    LIBSSH2_CHANNEL* channel = Channel(m_channel);
    while (m_outSent < m_out.size()) {
        const ssize_t wrote = libssh2_channel_write(channel, m_out.data() + m_outSent, m_out.size() - m_outSent);
        if (wrote == LIBSSH2_ERROR_EAGAIN)
            break;
        if (wrote < 0)
            return Fail("the connection failed while sending");
        m_outSent += static_cast<size_t>(wrote);
        moved = moved || wrote > 0;
        if (wrote == 0)
            break;
    }
    if (m_outSent == m_out.size()) {
        m_out.clear();
        m_outSent = 0;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t got = libssh2_channel_read(channel, buffer, sizeof(buffer));
        if (got == LIBSSH2_ERROR_EAGAIN)
            break;
        if (got < 0)
            return Fail("the connection failed while receiving");
        if (got == 0) {
            if (libssh2_channel_eof(channel))
                return Fail("the server closed the SFTP channel");
            break;
        }
        m_in.append(buffer, static_cast<size_t>(got));
        moved = true;
    }
    if (moved)
        m_lastActivity = NowMs();
    return true;
}

bool CSftpPipeline::NextPacket(std::string& packet)
{
    if (m_in.size() < 4)
        return false;
    const uint32_t length = GetU32(m_in.data());
    if (length == 0 || length > kMaxPacketBytes) {
        // Not SFTP: nothing after it can be read either.
        Fail("the server sent something that is not an SFTP packet");
        return false;
    }
    if (m_in.size() - 4 < length)
        return false;
    packet = m_in.substr(4, length);
    m_in.erase(0, 4 + size_t(length));
    return true;
}

CSftpPipeline::EResult CSftpPipeline::Send(std::vector<CSftpUpload>& files, const KeepGoing& keepGoing)
{
    if (!m_channel) {
        m_lastError = "not connected";
        return EResult::BROKEN;
    }
    std::unordered_map<uint32_t, CRequest> pending;
    std::vector<CFileState> states(files.size());
    auto queueClose = [&](size_t index) {
        std::string body;
        PutString(body, states[index].handle);
        pending[Queue(FXP_CLOSE, body)] = CRequest{CRequest::CLOSE, index};
    };
    for (size_t i = 0; i < files.size(); ++i) {
        files[i].stored = false;
        files[i].status = 0;
        std::string body;
        PutString(body, files[i].path);
        PutU32(body, FXF_WRITE | FXF_CREAT | FXF_TRUNC);
        PutU32(body, ATTR_PERMISSIONS);
        PutU32(body, uint32_t(files[i].mode));
        pending[Queue(FXP_OPEN, body)] = CRequest{CRequest::OPEN, i};
    }
    m_lastActivity = NowMs();
    while (!pending.empty()) {
        if (keepGoing && !keepGoing()) {
            m_lastError = "stopped";
            Disconnect();
            return EResult::STOPPED;
        }
        bool moved = false;
        if (!Pump(moved))
            return EResult::BROKEN;
        std::string packet;
        while (NextPacket(packet)) {
            sftp::CSftpReader reader(packet);
            uint8_t type = 0;
            uint32_t id = 0;
            reader.U8(type);
            reader.U32(id);
            auto at = pending.find(id);
            if (!reader.Ok() || at == pending.end()) {
                Fail("the server answered a request that was not sent");
                return EResult::BROKEN;
            }
            const CRequest request = at->second;
            pending.erase(at);
            CSftpUpload& file = files[request.file];
            CFileState& state = states[request.file];
            uint32_t status = FX_FAILURE;
            std::string handle;
            if (type == FXP_HANDLE && request.kind == CRequest::OPEN && reader.String(handle)) {
                state.handle = handle;
                const std::string& data = *file.data;
                for (size_t offset = 0; offset < data.size(); offset += kWriteBytes) {
                    const size_t length = std::min(kWriteBytes, data.size() - offset);
                    std::string body;
                    PutString(body, handle);
                    PutU64(body, offset);
                    PutString(body, data.data() + offset, length);
                    pending[Queue(FXP_WRITE, body)] = CRequest{CRequest::WRITE, request.file};
                    ++state.writesWaiting;
                }
                if (state.writesWaiting == 0)
                    queueClose(request.file);
                continue;
            }
            if (type != FXP_STATUS || !reader.U32(status)) {
                Fail("the server's answer could not be read");
                return EResult::BROKEN;
            }
            if (status != FX_OK && !state.refused) {
                state.refused = true;
                file.status = status;
            }
            if (request.kind == CRequest::WRITE && --state.writesWaiting == 0)
                queueClose(request.file);
            else if (request.kind == CRequest::CLOSE)
                file.stored = !state.refused;
        }
        if (!m_channel)
            return EResult::BROKEN;
        if (pending.empty())
            break;
        if (!moved) {
            if (NowMs() - m_lastActivity > kStallSeconds * 1000) {
                Fail("the transfer stalled");
                return EResult::BROKEN;
            }
            // keepGoing was asked above; the wait itself only ends early.
            Wait(nullptr);
        }
    }
    for (const CSftpUpload& file : files)
        if (!file.stored)
            return EResult::REFUSED;
    return EResult::SENT;
}
