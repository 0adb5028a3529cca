// Any bytes as the server's side of one run of three uploads on the SFTP
// channel (0, 5 and 70,000 bytes: no write, one, three). The first byte
// says how the rest arrives: all at once (0) or in pieces of that many
// bytes. Besides memory errors, these are findings: a file counted as
// stored without the server's success for each of its writes (each byte
// sent once, at its offset) and for its close; a file counted both stored
// and refused; a run that ends with a file neither stored nor refused;
// more buffered than one reply and one piece.
#include "transfer/SftpExchange.h"
#include "transfer/SftpWire.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace sftp;

struct CRequest {
    uint8_t type = 0;
    uint32_t id = 0;
    std::string pathOrHandle;
    uint64_t offset = 0;
    std::string data;
};

// Our own requests, which are well formed.
std::vector<CRequest> ParseRequests(const std::string& bytes)
{
    std::vector<CRequest> requests;
    size_t at = 0;
    while (bytes.size() - at >= 4) {
        const uint32_t length = GetU32(bytes.data() + at);
        if (bytes.size() - at - 4 < length)
            __builtin_trap();
        const std::string packet = bytes.substr(at + 4, length);
        at += 4 + size_t(length);
        CSftpReader reader(packet);
        CRequest request;
        reader.U8(request.type);
        reader.U32(request.id);
        reader.String(request.pathOrHandle);
        if (request.type == FXP_WRITE) {
            uint32_t high = 0;
            uint32_t low = 0;
            reader.U32(high);
            reader.U32(low);
            reader.String(request.data);
            request.offset = (uint64_t(high) << 32) | low;
        }
        if (!reader.Ok() || request.pathOrHandle.size() > CSftpExchange::kMaxHandleBytes)
            __builtin_trap();
        requests.push_back(request);
    }
    if (at != bytes.size())
        __builtin_trap();
    return requests;
}

// Every reply the server sent, read by the same framing rule: ids with a
// success status, and the handle each id was first answered with.
void ParseReplies(const uint8_t* data, size_t size, std::set<uint32_t>& confirmed,
                  std::map<uint32_t, std::string>& handles)
{
    size_t at = 0;
    while (size - at >= 4) {
        const uint32_t length = GetU32(reinterpret_cast<const char*>(data + at));
        if (length == 0 || length > CSftpPacketReader::kMaxReplyBytes || size - at - 4 < length)
            return;
        const std::string packet(reinterpret_cast<const char*>(data + at + 4), length);
        at += 4 + size_t(length);
        CSftpReader reader(packet);
        uint8_t type = 0;
        uint32_t id = 0;
        reader.U8(type);
        reader.U32(id);
        std::string handle;
        uint32_t status = 1;
        // The first answer counts; the exchange takes no second one.
        if (type == FXP_HANDLE && reader.String(handle))
            handles.emplace(id, handle);
        if (type == FXP_STATUS && reader.U32(status) && status == FX_OK)
            confirmed.insert(id);
    }
}

// The server confirmed the whole of file: its open got a handle, a
// confirmed write on that handle carried each of its bytes at its offset,
// and a close of that handle was confirmed. (A server may give a closed
// file's handle to the next file; the files' contents differ, so another
// file's writes never count here.)
bool Confirmed(const CSftpUpload& file, const std::vector<CRequest>& sent,
               const std::set<uint32_t>& confirmed, const std::map<uint32_t, std::string>& handles)
{
    uint32_t openId = 0;
    for (const CRequest& request : sent)
        if (request.type == FXP_OPEN && request.pathOrHandle == file.path)
            openId = request.id;
    const auto handle = handles.find(openId);
    if (openId == 0 || handle == handles.end())
        return false;
    const std::string& bytes = *file.data;
    std::vector<bool> covered(bytes.size(), false);
    bool closed = false;
    for (const CRequest& request : sent) {
        if (request.pathOrHandle != handle->second || !confirmed.count(request.id))
            continue;
        if (request.type == FXP_CLOSE)
            closed = true;
        if (request.type != FXP_WRITE || request.offset > bytes.size() ||
            bytes.compare(request.offset, request.data.size(), request.data) != 0)
            continue;
        for (size_t i = 0; i < request.data.size(); ++i)
            covered[request.offset + i] = true;
    }
    for (bool byte : covered)
        if (!byte)
            return false;
    return closed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const std::string empty;
    static const std::string small = "hello";
    static const std::string large = [] {
        std::string bytes(70000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 31 + i / 256);
        return bytes;
    }();
    std::vector<CSftpUpload> files(3);
    const std::string* contents[] = {&empty, &small, &large};
    const char* paths[] = {"public_html/empty", "public_html/small", "public_html/large.bin"};
    for (size_t i = 0; i < files.size(); ++i) {
        files[i].path = paths[i];
        files[i].data = contents[i];
    }

    const size_t piece = data[0] == 0 ? size : data[0];
    const uint8_t* replies = data + 1;
    const size_t length = size - 1;
    CSftpExchange exchange(files, 1);
    std::string sent = exchange.Outgoing();
    exchange.Outgoing().clear();
    for (size_t at = 0; at < length && !exchange.Failed(); at += piece) {
        const size_t count = std::min(piece, length - at);
        exchange.Receive(reinterpret_cast<const char*>(replies + at), count);
        sent += exchange.Outgoing();
        exchange.Outgoing().clear();
        if (exchange.Buffered() > CSftpPacketReader::kMaxReplyBytes + 4 + count)
            __builtin_trap();
    }

    const std::vector<CRequest> requests = ParseRequests(sent);
    std::set<uint32_t> confirmed;
    std::map<uint32_t, std::string> handles;
    ParseReplies(replies, length, confirmed, handles);
    for (const CSftpUpload& file : files) {
        if (file.stored && (file.status != 0 || !Confirmed(file, requests, confirmed, handles)))
            __builtin_trap();
        if (exchange.Finished() && !file.stored && file.status == 0)
            __builtin_trap();
    }
    return 0;
}
