#include "services/httpform.h"

#include <cstring>
#include <random>

#include "platform/clock.h"
#include "platform/http.h"
#include "platform/plainfile.h"
#include "platform/textconv.h"
#include "services/weblink.h"

namespace {

constexpr uint64_t kBodyLimit = 1ull << 31;

// The size of an open file, its position put back at the start.
bool FileSize(FILE* pFile, uint64_t* pSize)
{
#ifdef _WIN32
    if (_fseeki64(pFile, 0, SEEK_END) != 0)
        return false;
    const int64_t n = _ftelli64(pFile);
    _fseeki64(pFile, 0, SEEK_SET);
#else
    if (fseeko(pFile, 0, SEEK_END) != 0)
        return false;
    const int64_t n = ftello(pFile);
    fseeko(pFile, 0, SEEK_SET);
#endif
    if (n < 0)
        return false;
    *pSize = static_cast<uint64_t>(n);
    return true;
}

}  // namespace

bool StringInStream::SetBlockSize(uint32_t nBytes)
{
    if (nBytes == 0)
        return false;
    m_nBlock = nBytes;
    return true;
}

bool StringInStream::Read(const uint8_t** ppData, uint32_t* pLength)
{
    if (m_nBlock == 0)
        return false;
    const size_t n = std::min<size_t>(m_nBlock, m_strBytes.size() - m_nPos);
    *ppData = reinterpret_cast<const uint8_t*>(m_strBytes.data()) + m_nPos;
    *pLength = static_cast<uint32_t>(n);
    m_nPos += n;
    return true;
}

FileInStream::~FileInStream()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

bool FileInStream::SetBlockSize(uint32_t nBytes)
{
    if (!m_pFile || nBytes == 0 || !m_buffer.empty())
        return false;
    m_buffer.resize(nBytes);
    return true;
}

bool FileInStream::Read(const uint8_t** ppData, uint32_t* pLength)
{
    if (!m_pFile || m_buffer.empty())
        return false;
    const size_t n = std::fread(m_buffer.data(), 1, m_buffer.size(), m_pFile);
    if (n < m_buffer.size() && std::ferror(m_pFile))
        return false;
    *ppData = m_buffer.data();
    *pLength = static_cast<uint32_t>(n);
    return true;
}

int ReadWholeStream(HttpInStream& stream, std::string* pBody)
{
    if (!stream.SetBlockSize(kHttpBlockBytes))
        return HttpPost_BadParam;
    for (;;) {
        const uint8_t* p = nullptr;
        uint32_t n = 0;
        if (!stream.Read(&p, &n))
            return HttpPost_ReadFailed;
        if (n == 0)
            return HttpPost_Sent;
        pBody->append(reinterpret_cast<const char*>(p), n);
    }
}

void HttpClient::AddField(const std::wstring& strName, const std::wstring& strValue)
{
    HttpFormField field;
    field.strName = strName;
    field.strValue = strValue;
    field.strUtf8Value = PlatWideToUtf8(strValue);
    field.strPartHeader = "Content-Disposition: form-data; name=\"" + PlatWideToUtf8(strName) + "\"\r\n\r\n";
    m_vecFields.push_back(field);
}

void HttpClient::AddFileField(const std::wstring& strName, const std::wstring& strPath)
{
    AddField(strName, strPath);
    m_vecFields.back().kind = HttpFormField::File;
    m_vecFields.back().strUtf8Value.clear();
}

std::string HttpClient::FormBody() const
{
    std::string strBody;
    for (const HttpFormField& field : m_vecFields) {
        if (field.kind != HttpFormField::Text)
            continue;
        if (!strBody.empty())
            strBody += "&";
        strBody += UrlEncodeComponent(field.strName) + "=" + UrlEncodeComponent(field.strValue);
    }
    return strBody;
}

std::string HttpClient::MakeBoundary()
{
    PlatLocalTime now{};
    PlatGetLocalTime(&now);
    std::minstd_rand gen(static_cast<uint32_t>(now.nSecond * now.nMilliseconds * now.nMinute) + 1);
    static const char s_chars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string str = "----KavroStovianBoundary";
    for (int i = 0; i < 16; ++i)
        str += s_chars[gen() % 62];
    return str;
}

int HttpClient::MultipartBody(const std::string& strBoundary, std::string* pBody) const
{
    // The files are measured first: every one must be there and all of them
    // together below the limit.
    uint64_t nFileBytes = 0;
    uint64_t nLength = (strBoundary.size() + 4) * (m_vecFields.size() + 1) + 2 * m_vecFields.size();
    for (const HttpFormField& field : m_vecFields) {
        nLength += field.strPartHeader.size();
        if (field.kind == HttpFormField::Text) {
            nLength += field.strUtf8Value.size();
            continue;
        }
        FILE* pFile = PlatFileOpen(field.strValue, "rb");
        uint64_t nSize = 0;
        const bool bSized = pFile && FileSize(pFile, &nSize);
        if (pFile)
            std::fclose(pFile);
        if (!bSized)
            return HttpPost_BadParam;
        nFileBytes += nSize;
    }
    if (nFileBytes >= kBodyLimit || nLength + nFileBytes >= kBodyLimit)
        return HttpPost_BadParam;
    pBody->clear();
    for (const HttpFormField& field : m_vecFields) {
        *pBody += "--" + strBoundary + "\r\n" + field.strPartHeader;
        if (field.kind == HttpFormField::Text) {
            *pBody += field.strUtf8Value;
        } else {
            FILE* pFile = PlatFileOpen(field.strValue, "rb");
            uint64_t nSize = 0;
            if (!pFile || !FileSize(pFile, &nSize)) {
                if (pFile)
                    std::fclose(pFile);
                return HttpPost_BadParam;
            }
            const size_t nBefore = pBody->size();
            FileInStream stream(pFile, nSize);
            const int nRead = ReadWholeStream(stream, pBody);
            if (nRead != HttpPost_Sent)
                return nRead;
            // A file that was empty (or emptied meanwhile) has nothing to post.
            if (pBody->size() == nBefore)
                return HttpPost_NoBody;
        }
        *pBody += "\r\n";
    }
    *pBody += "--" + strBoundary + "--";
    return HttpPost_Sent;
}

int HttpClient::Post(DWORD dwTimeoutMs)
{
    m_bAnswered = false;
    m_nStatus = 0;
    m_dwError = 0;
    if (m_strUrl.empty())
        return HttpPost_BadParam;
    std::string strBody;
    std::wstring strType = L"application/x-www-form-urlencoded";
    if (m_bMultipart) {
        m_strBoundary = MakeBoundary();
        const int nMade = MultipartBody(m_strBoundary, &strBody);
        if (nMade != HttpPost_Sent)
            return nMade;
        strType = L"multipart/form-data; boundary=" + std::wstring(m_strBoundary.begin(), m_strBoundary.end());
    } else {
        strBody = FormBody();
    }
    const PlatHttpResult result = PlatGetHttp()->Post(m_strUrl, strBody, strType, dwTimeoutMs);
    m_bAnswered = result.bSent;
    m_nStatus = result.nStatus;
    m_dwError = result.dwError;
    if (!result.bSent)
        return HttpPost_SendFailed;
    return strBody.empty() ? HttpPost_NoBody : HttpPost_Sent;
}
