#pragma once
// One run of uploads on the SFTP channel as bytes, without a connection: the
// requests to send come out of Outgoing(), the server's bytes go into
// Receive(), and a reply only counts once it is the answer the request it
// names can take. The channel (SftpPipeline.cpp) moves the bytes; the
// fuzzer (fuzz/sftp) feeds any.
//
// What the server may do: answer in any order (the protocol allows it; ids
// pair replies with requests), refuse a file with an error status. What
// ends the run at once, with nothing more counted: a reply longer than
// kMaxReplyBytes or of no length, an id that names no request waiting for
// its answer (never sent, or answered already), a reply of the wrong kind
// for its request (a handle for a write or close, a success status for an
// open, a type the request does not take), a handle longer than the 256
// bytes the protocol allows, or one that another open file holds already.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CSftpUpload {
    std::string path;                  // as the server takes it: home-relative or absolute
    const std::string* data = nullptr; // the whole file
    int mode = 0644;                   // asked for when the file is created
    bool stored = false;               // the server confirmed every write and the close
    uint32_t status = 0;               // the SFTP status of a refusal, 0 when none
};

// The server's bytes cut into SFTP packets. It keeps at most one packet
// that is not whole yet, and reads no length above kMaxReplyBytes.
class CSftpPacketReader
{
  public:
    // The replies the channel waits for (status, handle, version) are a few
    // hundred bytes; a length beyond this is not one of them.
    static constexpr uint32_t kMaxReplyBytes = 64 * 1024;

    enum class EResult {
        MORE,       // no whole packet yet
        PACKET,     // packet holds the next one (its type byte first)
        BAD_LENGTH, // a length of 0 or above kMaxReplyBytes: nothing more can be read
    };
    void Append(const char* data, size_t size);
    EResult Next(std::string& packet);
    // Bytes received and not yet taken as packets.
    size_t Buffered() const { return m_in.size() - m_at; }
    void Clear();

  private:
    std::string m_in;
    size_t m_at = 0;
};

class CSftpExchange
{
  public:
    // Handles longer than this are refused (the protocol's own limit).
    static constexpr size_t kMaxHandleBytes = 256;
    // Data per write request: what OpenSSH's own client sends, and less
    // than the 34,000-byte packets every server must take.
    static constexpr size_t kWriteBytes = 32768;

    // Queues the opens of every file; request ids start at firstId (a
    // connection's ids keep counting from one run to the next). Files are
    // created or truncated with their mode; each file's stored and status
    // are reset here and set as the replies come.
    CSftpExchange(std::vector<CSftpUpload>& files, uint32_t firstId);

    // Requests to send, in order; the caller removes what it sent.
    std::string& Outgoing() { return m_out; }
    // The server's bytes, in the order received. False once the server
    // broke the rules (Error() says how); nothing received after that counts.
    bool Receive(const char* data, size_t size);
    // Every request was answered.
    bool Finished() const { return m_waiting.empty() && m_error.empty(); }
    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }
    uint32_t NextId() const { return m_nextId; }
    size_t Buffered() const { return m_in.Buffered(); }

  private:
    enum class EKind { OPEN, WRITE, CLOSE };
    struct CRequest {
        EKind kind;
        size_t file;
    };
    struct CFileState {
        std::string handle;
        bool open = false;
        size_t writesWaiting = 0;
        bool refused = false;
    };

    uint32_t Queue(uint8_t type, const std::string& body, EKind kind, size_t file);
    bool Fail(const std::string& text);
    bool TakeReply(const std::string& packet);
    bool TakeHandle(const CRequest& request, const std::string& handle);
    void TakeStatus(const CRequest& request, uint32_t status);
    void Refuse(size_t file, uint32_t status);

    std::vector<CSftpUpload>& m_files;
    std::vector<CFileState> m_states;
    std::map<uint32_t, CRequest> m_waiting;
    std::string m_out;
    CSftpPacketReader m_in;
    uint32_t m_nextId;
    std::string m_error;
};
