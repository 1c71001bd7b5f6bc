// A small HTTP form client over the transport seam (platform/http.h): text
// and file fields posted as application/x-www-form-urlencoded or as
// multipart/form-data, and the body sources the bodies are read from. The
// usage hits of the measurement protocol go out through it (services/gasend.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win.h"

// Body sources: a chunk at a time, of at most the block size.
class HttpInStream {
public:
    virtual ~HttpInStream() = default;
    virtual bool SetBlockSize(uint32_t nBytes) = 0;
    // The next chunk (length 0 at the end); false when it cannot be read.
    virtual bool Read(const uint8_t** ppData, uint32_t* pLength) = 0;
};

// Bytes in memory.
class StringInStream : public HttpInStream {
public:
    explicit StringInStream(std::string strBytes) : m_strBytes(std::move(strBytes)) {}
    // Fails for 0.
    bool SetBlockSize(uint32_t nBytes) override;
    // Fails while no block size is set.
    bool Read(const uint8_t** ppData, uint32_t* pLength) override;

private:
    std::string m_strBytes;
    size_t m_nPos = 0;
    uint32_t m_nBlock = 0;
};

// An open file of a known size, read from its current position; the stream
// closes it.
class FileInStream : public HttpInStream {
public:
    FileInStream(FILE* pFile, uint64_t nSize) : m_pFile(pFile), m_nSize(nSize) {}
    ~FileInStream() override;
    FileInStream(const FileInStream&) = delete;
    FileInStream& operator=(const FileInStream&) = delete;
    // Makes the chunk buffer once; fails without a file, for size 0, or when
    // a buffer is there already.
    bool SetBlockSize(uint32_t nBytes) override;
    bool Read(const uint8_t** ppData, uint32_t* pLength) override;

private:
    FILE* m_pFile;
    uint64_t m_nSize;
    std::vector<uint8_t> m_buffer;
};

// Results of HttpClient::Post.
enum HttpPostResult {
    HttpPost_Sent = 0,
    HttpPost_NoBody = 1,      // nothing to send: the request went out without a body
    HttpPost_BadParam = 2,    // no URL, a missing, empty-named or too large file, a length limit
    HttpPost_ReadFailed = 3,  // a body source could not be read
    HttpPost_SendFailed = 5,  // no response came (the transport's error in LastError)
};

constexpr uint32_t kHttpBlockBytes = 10240;

struct HttpFormField {
    enum Kind { Text = 0, File = 1 };
    Kind kind = Text;
    std::wstring strName;
    std::wstring strValue;    // the text, or the file's path
    std::string strUtf8Value; // a text field's value as UTF-8
    std::string strPartHeader;  // the multipart part's header
};

class HttpClient {
public:
    void SetUrl(const std::wstring& strUrl) { m_strUrl = strUrl; }
    void AddField(const std::wstring& strName, const std::wstring& strValue);
    void AddFileField(const std::wstring& strName, const std::wstring& strPath);
    void ClearFields() { m_vecFields.clear(); }
    void SetMultipart(bool bMultipart) { m_bMultipart = bMultipart; }
    // Posts the fields to the URL within the time given.
    int Post(DWORD dwTimeoutMs);

    // The form body: name=value pairs joined by "&", names and values
    // percent-encoded as UTF-8 (a value holding "&" or "=" stays one value).
    std::string FormBody() const;
    // The multipart body over the boundary; HttpPost_Sent or the reason it
    // cannot be made.
    int MultipartBody(const std::string& strBoundary, std::string* pBody) const;
    // A new boundary: "----KavroStovianBoundary" and 16 letters and digits
    // drawn from a generator seeded with the time (second x millisecond x
    // minute).
    static std::string MakeBoundary();

    // The answer of the last post.
    bool Answered() const { return m_bAnswered; }
    int LastStatus() const { return m_nStatus; }
    DWORD LastError() const { return m_dwError; }
    const std::string& LastBoundary() const { return m_strBoundary; }

private:
    std::wstring m_strUrl;
    std::string m_strBoundary;
    bool m_bMultipart = false;
    std::vector<HttpFormField> m_vecFields;
    bool m_bAnswered = false;
    int m_nStatus = 0;
    DWORD m_dwError = 0;
};

// A body read through a stream in blocks of kHttpBlockBytes: HttpPost_Sent,
// HttpPost_BadParam when the block size is refused, HttpPost_ReadFailed.
int ReadWholeStream(HttpInStream& stream, std::string* pBody);
