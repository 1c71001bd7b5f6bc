// Posting usage hits to the collector (a form POST of the measurement
// protocol, version 1) and what stands before it: the user's consent, kept
// in Other.ini beside the program, and the machine's client id, a random
// UUID kept in comn.ini under the common application-data folder.
#pragma once

#include <string>

#include "platform/win.h"
#include "services/garecord.h"

// A hit waits at most this long for the collector.
constexpr DWORD kCollectTimeoutMs = 10000;

// The collector's endpoint; tests point it at a loopback server.
std::wstring GetCollectorUrl();
void SetCollectorUrlForTest(const wchar_t* pszUrl);
// The property id a record without one is sent under.
const char* GetDefaultPropertyId();
// https to any host; plain http only to this machine's loopback.
bool IsAllowedTransportUrl(const std::wstring& strUrl);

const char* HitTypeName(int nType);
const char* CurrencyName(int nCode);
// The form body of a record: "v=1", and for an event "t", "tid", "cid",
// "ec", "ea", "el", "ev"; names and values in UTF-8, percent-encoded.
std::string BuildRecordForm(const GARecord& record);
// Posts the record's hit: 0 when the collector answered 200; otherwise
// non-zero (the status, or the system's error, or 1 when neither tells).
int GASendHit(const GARecord& record);

// The measurement protocol's other hits, from texts of their own (in the
// system's code page, as a record's), each after "v=1" and with the hit
// type and currency by code (HitTypeName, CurrencyName); results as GASendHit.
// Nothing of the program sends them; they serve users of the interface.
// Fields: tid, cid, t, an, av, cd.
int SendScreenView(const char* pszTid, const char* pszCid, int nHitType, const char* pszAppName,
                   const char* pszAppVersion, const char* pszScreen);
// Fields: tid, cid, t, ec, ea, el, ev.
int SendEvent(const char* pszTid, const char* pszCid, int nHitType, const char* pszCategory, const char* pszAction,
              const char* pszLabel, const char* pszValue);
// Fields: tid, cid, t, ti, tr, tt, cu.
int SendTransaction(const char* pszTid, const char* pszCid, int nHitType, const char* pszTransaction,
                    const char* pszRevenue, const char* pszTax, int nCurrency);
// Fields: tid, cid, t, ti, in, ip, iq, ic, iv, cu.
int SendItem(const char* pszTid, const char* pszCid, int nHitType, const char* pszTransaction, const char* pszName,
             const char* pszPrice, const char* pszQuantity, const char* pszCode, const char* pszCategory,
             int nCurrency);
// Fields: tid, cid, t, exd, exf.
int SendException(const char* pszTid, const char* pszCid, int nHitType, const char* pszDescription,
                  const char* pszFatal);

// The consent value (Other.ini [UserExperience] ExperienceValue); a missing
// file is created with 0 and counts as 0.
int GetSubmitStatus();
// Writes the consent value; withdrawing it also empties the offline queue.
BOOL SetSubmitStatus(BOOL bSend, const wchar_t* pszFile = nullptr);

// The client id of this machine; false when there is none (or the stored
// one is no UUID).
bool GetCurrentMark(std::wstring* pMark);
// Makes a new random client id and stores it.
bool CreateCurrentMark();
// Completes the record (property id, client id) and posts it: 1 when the
// collector took it. Without the user's consent nothing is posted, whatever
// the record's MustSend says.
int GAHelpSendRecord(GARecord record);
