#include "transfer/SftpPipeline.h"

#include "transfer/SftpExchange.h"

#include <atomic>
#include <chrono>
#include <libssh2.h>

namespace
{

// At most this much is read from the channel between two looks at whether
// to go on, so that a server that never stops sending cannot hold the thread.
const size_t kReadPerPump = 256 * 1024;

std::atomic<bool> g_enabled{true};

LIBSSH2_CHANNEL* Channel(void* p)
{
    return static_cast<LIBSSH2_CHANNEL*>(p);
}

} // namespace

void CSftpPipeline::SetEnabled(bool enabled)
{
    g_enabled = enabled;
}

bool CSftpPipeline::IsEnabled()
{
    return g_enabled;
}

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

bool CSftpPipeline::Pump(std::string& out, const std::function<void(const char*, size_t)>& received,
                         bool& moved)
{
    moved = false;
    LIBSSH2_CHANNEL* channel = Channel(m_channel);
    while (m_outSent < out.size()) {
        const ssize_t wrote = libssh2_channel_write(channel, out.data() + m_outSent, out.size() - m_outSent);
        if (wrote == LIBSSH2_ERROR_EAGAIN)
            break;
        if (wrote < 0)
            return Fail("the connection failed while sending");
        m_outSent += static_cast<size_t>(wrote);
        moved = moved || wrote > 0;
        if (wrote == 0)
            break;
    }
    if (m_outSent == out.size()) {
        out.clear();
        m_outSent = 0;
    }
    char buffer[16384];
    size_t read = 0;
    while (read < kReadPerPump) {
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
        read += static_cast<size_t>(got);
        received(buffer, static_cast<size_t>(got));
        moved = true;
    }
    if (moved)
        m_lastActivity = NowMs();
    return true;
}

CSftpPipeline::EResult CSftpPipeline::Send(std::vector<CSftpUpload>& files, const KeepGoing& keepGoing)
{
    if (!m_channel) {
        m_lastError = "not connected";
        return EResult::BROKEN;
    }
    CSftpExchange exchange(files, m_nextId);
    const auto received = [&exchange](const char* data, size_t size) { exchange.Receive(data, size); };
    m_outSent = 0;
    m_lastActivity = NowMs();
    while (!exchange.Finished()) {
        if (keepGoing && !keepGoing()) {
            m_lastError = "stopped";
            Disconnect();
            return EResult::STOPPED;
        }
        bool moved = false;
        const bool pumped = Pump(exchange.Outgoing(), received, moved);
        if (exchange.Failed()) {
            // Whatever else the server sends is not read: its files go
            // through the transfer session, which starts them afresh.
            Fail(wxString::FromUTF8(exchange.Error()));
            return EResult::BROKEN;
        }
        if (!pumped)
            return EResult::BROKEN;
        if (exchange.Finished())
            break;
        if (!moved) {
            if (NowMs() - m_lastActivity > kStallSeconds * 1000) {
                Fail("the transfer stalled: the server answered nothing for a minute");
                return EResult::BROKEN;
            }
            // keepGoing was asked above; the wait itself only ends early.
            Wait(nullptr);
        }
    }
    // The connection's next run goes on counting where this one stopped.
    m_nextId = exchange.NextId();
    for (const CSftpUpload& file : files)
        if (!file.stored)
            return EResult::REFUSED;
    return EResult::SENT;
}
