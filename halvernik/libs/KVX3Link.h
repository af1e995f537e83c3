// Contract of the I/O-box library KVX3Link.dll: port search, mode and version of the box.
// Every function is cdecl with 8-bit text; the export names are undecorated (see KVX3Link.def).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KVX3LINK_BUILD)
#define KVX3LINK_API __declspec(dllexport)
#else
// Plain declarations: the import library's thunks resolve them in the product, test fakes in unit tests.
#define KVX3LINK_API
#endif

// Fills versionText (zero-terminated, at most size bytes) with the library's version.
KVX3LINK_API int __cdecl fnKVX3Initial(const char* programName, int options, char* versionText, int size,
                                       int* reserved);
// Returns 1 when a box of the given kind (0 hinge, 1 lite) answers behind a USB serial adapter with the
// given vendor and product id ("0403", "6001"); portName then holds the port ("COM3").
KVX3LINK_API int __cdecl fnKVX3FindCOMPort(const char* vendorId, const char* productId, char* portName, int size,
                                           int* attempt, int boxKind);
// 239 = read error, 1 = roaming, anything else = non-roaming.
KVX3LINK_API int __cdecl fnKVX3RoamStatus(void);
// Nonzero low byte = success; text starts with a 5-byte prefix, *length is its length in bytes.
KVX3LINK_API int __cdecl fnKVX3ReadVersion(char* text, int size, int* length);
// mode 1 roaming, 0 non-roaming; nonzero low byte = the box accepted it.
KVX3LINK_API int __cdecl fnKVX3RoamSet(int mode);

// Not part of the maker's library: our build also exports KVX3RoamSetOutcome, which says how the last
// fnKVX3RoamSet call ended. Halvernik looks it up at run time and asks it only after a result with a zero low
// byte, so a library without it (the maker's) keeps the contract's two meanings: zero is a refusal.
#define KVX3_ROAMSET_REFUSED 0        // the mode is not in force: an error reply, or nothing sent
#define KVX3_ROAMSET_ACCEPTED 1       // the box accepted the mode (the result's low byte was nonzero)
#define KVX3_ROAMSET_NOT_CONFIRMED 2  // the command went out and nothing settled what the box did with it
typedef int(__cdecl* KVX3RoamSetOutcomeCall)(void);
#define KVX3_ROAMSET_OUTCOME_EXPORT "KVX3RoamSetOutcome"

#ifdef __cplusplus
}
#endif
