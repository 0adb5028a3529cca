/*
 * Runs the SFTP part of uploading several files, with requests pipelined over one channel.
 * CSftpPacketReader cuts the incoming bytes into length-prefixed packets; CSftpExchange queues an
 * open for every file at construction and matches each reply by id to its waiting request. A
 * file's handle sets off all its writes, and the last answered write sends its close. Outgoing
 * bytes collect in m_out; the first error is kept in m_error, and from then on no reply is taken.
 */
#include "transfer/SftpExchange.h"

#include "transfer/SftpWire.h"

#include <algorithm>

using namespace sftp;

void CSftpPacketReader::Append(const char* data, size_t size)
{
    // What was taken goes before more comes, so the buffer holds no more
    // than the packet being read.
    if (m_at > 0) {
        m_in.erase(0, m_at);
        m_at = 0;
    }
    m_in.append(data, size);
}

CSftpPacketReader::EResult CSftpPacketReader::Next(std::string& packet)
{
    if (Buffered() < 4)
        return EResult::MORE;
    // The prefix counts the bytes after itself, so a length of 9 is complete once 13 bytes are
    // buffered.
    const uint32_t length = GetU32(m_in.data() + m_at);
    // A bad length is reported instead of waited for, so a broken prefix cannot make the buffer
    // grow without bound.
    if (length == 0 || length > kMaxReplyBytes)
        return EResult::BAD_LENGTH;
    if (Buffered() - 4 < length)
        return EResult::MORE;
    packet.assign(m_in, m_at + 4, length);
    m_at += 4 + size_t(length);
    return EResult::PACKET;
}

void CSftpPacketReader::Clear()
{
    m_in.clear();
    m_at = 0;
}

// Resets each file's outcome and queues one open per file (write, create, truncate, with the
// file's mode) before any reply is read; ids count up from firstId.
CSftpExchange::CSftpExchange(std::vector<CSftpUpload>& files, uint32_t firstId)
    : m_files(files), m_states(files.size()), m_nextId(firstId)
{
    for (size_t i = 0; i < files.size(); ++i) {
        files[i].stored = false;
        files[i].status = 0;
        std::string body;
        PutString(body, files[i].path);
        PutU32(body, FXF_WRITE | FXF_CREAT | FXF_TRUNC);
        PutU32(body, ATTR_PERMISSIONS);
        PutU32(body, uint32_t(files[i].mode));
        Queue(FXP_OPEN, body, EKind::OPEN, i);
    }
}

uint32_t CSftpExchange::Queue(uint8_t type, const std::string& body, EKind kind, size_t file)
{
    const uint32_t id = m_nextId++;
    // The length covers the type byte and the id as well: 1 + 4 + body.
    PutU32(m_out, uint32_t(body.size() + 5));
    m_out += char(type);
    PutU32(m_out, id);
    m_out += body;
    m_waiting[id] = CRequest{kind, file};
    return id;
}

bool CSftpExchange::Fail(const std::string& text)
{
    // Only the first message is kept, so a later failure cannot hide the cause.
    if (m_error.empty())
        m_error = text;
    return false;
}

bool CSftpExchange::Receive(const char* data, size_t size)
{
    if (Failed())
        return false;
    m_in.Append(data, size);
    std::string packet;
    // Takes every complete packet now buffered; a partial one waits for the next Receive.
    for (;;) {
        const CSftpPacketReader::EResult result = m_in.Next(packet);
        if (result == CSftpPacketReader::EResult::MORE)
            return true;
        if (result == CSftpPacketReader::EResult::BAD_LENGTH)
            return Fail("the server sent a reply of no length or longer than 64 KB");
        if (!TakeReply(packet))
            return false;
    }
}

bool CSftpExchange::TakeReply(const std::string& packet)
{
    CSftpReader reader(packet);
    uint8_t type = 0;
    uint32_t id = 0;
    reader.U8(type);
    reader.U32(id);
    if (!reader.Ok())
        return Fail("the server sent a reply too short to name its request");
    const auto at = m_waiting.find(id);
    if (at == m_waiting.end())
        return Fail("the server answered a request that was not sent or was answered already (id " +
                    std::to_string(id) + ")");
    // Copied before the entry is erased; with the id gone, a second reply to the same request
    // fails above.
    const CRequest request = at->second;
    m_waiting.erase(at);
    if (type == FXP_HANDLE) {
        std::string handle;
        if (!reader.String(handle))
            return Fail("the server's handle could not be read");
        return TakeHandle(request, handle);
    }
    if (type != FXP_STATUS)
        return Fail("the server answered with a packet of type " + std::to_string(type) +
                    ", which no upload request takes");
    uint32_t status = 0;
    if (!reader.U32(status))
        return Fail("the server's status could not be read");
    if (request.kind == EKind::OPEN && status == FX_OK)
        return Fail("the server confirmed the opening of a file without giving its handle");
    TakeStatus(request, status);
    return true;
}

bool CSftpExchange::TakeHandle(const CRequest& request, const std::string& handle)
{
    if (request.kind != EKind::OPEN)
        return Fail("the server answered a write or close with a handle");
    if (handle.size() > kMaxHandleBytes)
        return Fail("the server gave a handle of " + std::to_string(handle.size()) +
                    " bytes, more than the 256 the protocol allows");
    // Two open files sharing a handle would send writes to the wrong file.
    for (const CFileState& other : m_states) {
        if (other.open && other.handle == handle)
            return Fail("the server gave the handle of an open file to another one");
    }
    CFileState& state = m_states[request.file];
    state.handle = handle;
    state.open = true;
    const std::string& data = *m_files[request.file].data;
    // Every write is queued at once, each at most kWriteBytes long; data of 2.5 times kWriteBytes
    // gives three writes, the last one half as long.
    for (size_t offset = 0; offset < data.size(); offset += kWriteBytes) {
        const size_t length = std::min(kWriteBytes, data.size() - offset);
        std::string body;
        PutString(body, handle);
        PutU64(body, offset);
        PutString(body, data.data() + offset, length);
        Queue(FXP_WRITE, body, EKind::WRITE, request.file);
        ++state.writesWaiting;
    }
    // An empty file has no write to wait for, so its close is queued right away.
    if (state.writesWaiting == 0) {
        std::string body;
        PutString(body, handle);
        Queue(FXP_CLOSE, body, EKind::CLOSE, request.file);
    }
    return true;
}

void CSftpExchange::TakeStatus(const CRequest& request, uint32_t status)
{
    CFileState& state = m_states[request.file];
    if (status != FX_OK)
        Refuse(request.file, status);
    switch (request.kind) {
    case EKind::OPEN:
        // Refused (a success status was turned away above): no handle, so
        // nothing more is sent for this file.
        break;
    case EKind::WRITE:
        // The close follows the file's last answered write, refused or not:
        // the handle must be given back either way.
        if (--state.writesWaiting == 0) {
            std::string body;
            PutString(body, state.handle);
            Queue(FXP_CLOSE, body, EKind::CLOSE, request.file);
        }
        break;
    case EKind::CLOSE:
        state.open = false;
        // Stored only when no request for this file was refused.
        m_files[request.file].stored = !state.refused;
        break;
    }
}

void CSftpExchange::Refuse(size_t file, uint32_t status)
{
    CFileState& state = m_states[file];
    // Only the first refusal's status is kept for the file.
    if (state.refused)
        return;
    state.refused = true;
    m_files[file].status = status;
}
