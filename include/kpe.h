/* kpe.h: the interface between a report-publishing host and the kelpa export plug-in.
 *
 * Everything that crosses the DLL boundary is declared here: the host records, the exported entry
 * points with their result codes, the JobInfo callback table, and pointer types for hosts that
 * load kelpa.dll with LoadLibrary and find the entries with GetProcAddress.
 *
 * Conventions of the boundary
 * - Records begin with their size in bytes (16-bit structSize) and are packed on 2-byte
 *   boundaries. A pointer is 32 bits wide: the layouts below are those of 32-bit Windows.
 * - Every entry point and every callback uses the __stdcall convention (KPEAPI) and C linkage,
 *   and is exported under its undecorated name.
 * - Each entry exists in a wide form (name ending in W, UTF-16 texts) and an ANSI form (texts in
 *   the ANSI code page). The records have one layout for both forms; a text field is a union of
 *   the wide and the ANSI pointer, and the form of the entry that handed the record out says
 *   which one is meant.
 * - Result codes are signed 32-bit (KPE_OK and the others below); KPEGetVersion and KPEGetPageN
 *   answer 16-bit values.
 * - Whoever allocates a record releases it. Records the plug-in makes (KPEEncodeFormatOptions,
 *   KPEDecodeFormatOptions) go back through KPEFreeFormatOptions; the format and output-file
 *   lists are static and never released. Records that change owner come from the process heap
 *   (HeapAlloc / HeapFree on GetProcessHeap()).
 *
 * docs/host-integration.md walks through one export call by call.
 */
#ifndef KELPA_KPE_H
#define KELPA_KPE_H

#include <stddef.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KPEAPI __stdcall
#ifdef __cplusplus
#define KPE_NOTHROW noexcept
#else
#define KPE_NOTHROW
#endif

/* ---- result codes ------------------------------------------------------------------------- */

#define KPE_OK 0                /* success */
#define KPE_NO_MEMORY 2         /* not enough memory; for KPEGetContentType(W): buffer too small */
#define KPE_INVALID_ARGUMENT 5  /* null job handle, unusable options, no file path, null buffer */
#define KPE_NO_WIDE_ENTRIES 7   /* ANSI forms only: the wide entry points were not found */
#define KPE_JOB_FAILED (-1)     /* KPEStartJob(W) failed; KPEGetErrorText(W) tells why */
#define KPE_INTERNAL_ERROR 3    /* an unexpected failure inside the plug-in, neither memory nor an
                                   argument; entries that answer a pointer or a 16-bit value
                                   answer null or 0 instead */

#define KPE_VERSION 0x0100                 /* KPEGetVersion */
#define KPE_CONTENT_TYPE "application/x-tgz"  /* KPEGetContentType(W); 18 characters with the NUL */

#pragma pack(push, 2)

/* ---- FormatOptions: the export options ----------------------------------------------------
 * Names the one file to pack. Two forms:
 * - pointer form (flatSize 0): filePath is the address of the path text, or null;
 * - flat form (flatSize nonzero): the 12-byte header is followed by the path text and its
 *   terminator; filePathOffset is the byte offset of the text from the first byte of the record
 *   (12 in records made by kelpa; 0 means no path) and flatSize is the whole record's size.
 * A structSize below 12 is an older record that carries no path. */
typedef struct FormatOptions {
  WORD structSize;         /* 12 in every record kelpa makes (flat records: the whole size) */
  union {
    const wchar_t* filePath;   /* pointer form, wide entries */
    const char* filePathA;     /* pointer form, ANSI records (KPEW2AFormatOptions) */
    DWORD filePathOffset;      /* flat form */
  };
  DWORD compressFile;      /* nonzero: KPEStartJob packs the file; zero: it does nothing */
  WORD flatSize;           /* 0: pointer form; else the flat record's total size in bytes */
} FormatOptions;

#define KPE_FORMAT_OPTIONS_HEADER 12

/* ---- the format list (KPEGetExportFormats(W)) ---------------------------------------------
 * Fields whose meaning is the host's carry the fixed values noted beside them. */
typedef struct ExportFormatInfo {
  WORD structSize;         /* 34 */
  union {
    const wchar_t* formatText;  /* the empty text */
    const char* formatTextA;
  };
  DWORD value6;            /* 0 */
  DWORD value10;           /* 1 */
  DWORD value14;           /* 0 */
  DWORD value18;           /* 0 */
  union {
    const wchar_t* fileExtension;  /* "tgz" */
    const char* fileExtensionA;
  };
  DWORD value26;           /* 0 */
  DWORD value30;           /* 0 */
} ExportFormatInfo;

typedef struct ExportFormatList {
  WORD structSize;         /* 16 */
  WORD count;              /* 1 */
  const ExportFormatInfo* const* formats;  /* count pointers */
  DWORD value8;            /* 0 */
  DWORD value12;           /* 0 */
} ExportFormatList;

/* ---- the output-file list (out argument of KPEInitExportFormat(W)) ------------------------
 * One list per form, shared by every job of the process: each successful KPEInitExportFormat(W)
 * sets outputPath to its job's archive path, valid until that job is destroyed. */
typedef struct OutputFileInfo {
  WORD structSize;         /* 26 */
  DWORD value2;            /* 1 */
  union {
    const wchar_t* outputPath;   /* the archive the job makes; null before the first job */
    const char* outputPathA;
  };
  DWORD value10;           /* 0 */
  DWORD value14;           /* 0 */
  union {
    const wchar_t* fileFilter;   /* "*.tgz" */
    const char* fileFilterA;
  };
  union {
    const wchar_t* fileExtension;  /* "tgz" */
    const char* fileExtensionA;
  };
} OutputFileInfo;

typedef struct OutputFileList {
  WORD structSize;         /* 8 */
  WORD count;              /* 1 */
  OutputFileInfo* const* files;  /* count pointers */
} OutputFileList;

/* ---- JobInfo: the host's callback table (argument of KPEStartJob(W)) ----------------------
 * Every callback receives hostCallbackContext first and returns a 32-bit result, 0 meaning
 * success. A slot is named by its byte offset in the record. "record" arguments are host records
 * of the kinds the interface defines; "out" receives a record (or for slot 130 a text) that the
 * host returns. The wide JobInfo an ANSI adapter builds has the same layout. */
typedef LONG(KPEAPI* KPECallbackNone)(void* context);
typedef LONG(KPEAPI* KPECallbackValue)(void* context, DWORD a);
typedef LONG(KPEAPI* KPECallbackValue2)(void* context, DWORD a, DWORD b);
typedef LONG(KPEAPI* KPECallbackValue3)(void* context, DWORD a, DWORD b, DWORD c);
typedef LONG(KPEAPI* KPECallbackValue5)(void* context, DWORD a, DWORD b, DWORD c, DWORD d,
                                        DWORD e);
typedef LONG(KPEAPI* KPECallbackRecordValue)(void* context, const void* record, DWORD a);
typedef LONG(KPEAPI* KPECallbackRecordValue2)(void* context, const void* record, DWORD a,
                                              DWORD b);
typedef LONG(KPEAPI* KPECallbackRecordOut)(void* context, const void* record, void** out);
typedef LONG(KPEAPI* KPECallbackRecordOutValue)(void* context, const void* record, void** out,
                                                DWORD c);
typedef LONG(KPEAPI* KPECallbackRecordValueOut)(void* context, const void* record, DWORD a,
                                                void** out);
typedef LONG(KPEAPI* KPECallbackRecordValueOutValue)(void* context, const void* record, DWORD a,
                                                     void** out, DWORD d);
typedef LONG(KPEAPI* KPECallbackFieldText)(void* context, const void* fieldObject,
                                           const void* valueFormat, DWORD a, const void* text,
                                           void** out);
typedef LONG(KPEAPI* KPECallbackNestedJob)(void* context, const void* record, void* instance);

typedef struct JobInfo {
  WORD structSize;                    /* 138 (130 and 134 from older hosts) */
  void* hostCallbackContext;          /* first argument of every callback */
  DWORD jobValue;                     /* the host's; kelpa never reads it */
  KPECallbackValue2 slot10;
  KPECallbackNone slot14;
  KPECallbackNone slot18;
  KPECallbackValue3 slot22;
  KPECallbackValue3 slot26;
  KPECallbackValue5 slot30;
  KPECallbackValue slot34;
  KPECallbackNone slot38;
  KPECallbackNone slot42;
  KPECallbackValue2 slot46;
  KPECallbackRecordValue slot50;          /* SectionRecord */
  KPECallbackRecordOutValue slot54;       /* FieldObjectData -> StringSetRecord */
  KPECallbackRecordValue2 slot58;         /* FieldObjectData */
  KPECallbackFieldText slot62;            /* FieldObjectData, ValueFormatRecord -> StringSetRecord */
  KPECallbackRecordOut slot66;            /* GridObjectData -> GridRecord */
  KPECallbackRecordValue slot70;          /* ObjectRecord */
  KPECallbackRecordOut slot74;            /* FontRecord -> FontRecord */
  KPECallbackRecordOut slot78;            /* GridObjectData -> ObjectFormatRecord */
  KPECallbackRecordValueOut slot82;       /* ValueFormatRecord -> ValueFormatRecord */
  KPECallbackRecordOut slot86;            /* ObjectLayoutRecord -> ObjectLayoutRecord */
  KPECallbackRecordOut slot90;            /* LayoutRecord -> LayoutRecord */
  KPECallbackNestedJob slot94;            /* NestedInitData, job instance: runs a nested job */
  KPECallbackValue slot98;
  KPECallbackValue2 slot102;
  KPECallbackRecordOutValue slot106;      /* FontRecord -> FontRecord (process heap) */
  KPECallbackValue3 slot110;
  KPECallbackRecordValueOutValue slot114; /* ValueFormatRecord -> ValueFormatRecord */
  KPECallbackValue3 slot118;
  KPECallbackValue3 slot122;
  KPECallbackRecordOut slot126;           /* ElementListData -> ElementListData */
  KPECallbackRecordOut slot130;           /* NestedInitData -> text */
  KPECallbackRecordOut slot134;           /* GridObjectData -> GridRecord */
} JobInfo;

#define KPE_JOBINFO_SLOTS 32
#define KPE_JOBINFO_FIRST_SLOT 10

#pragma pack(pop)

/* ---- layout checks (the 32-bit interface) ------------------------------------------------- */

#if defined(_WIN32) && !defined(_WIN64)
#ifdef __cplusplus
#define KPE_LAYOUT(cond, what) static_assert(cond, what)
#else
#define KPE_LAYOUT(cond, what) _Static_assert(cond, what)
#endif
KPE_LAYOUT(sizeof(FormatOptions) == 12, "FormatOptions is 12 bytes");
KPE_LAYOUT(offsetof(FormatOptions, structSize) == 0, "FormatOptions.structSize at 0");
KPE_LAYOUT(offsetof(FormatOptions, filePath) == 2, "FormatOptions.filePath at 2");
KPE_LAYOUT(offsetof(FormatOptions, filePathOffset) == 2, "FormatOptions.filePathOffset at 2");
KPE_LAYOUT(offsetof(FormatOptions, compressFile) == 6, "FormatOptions.compressFile at 6");
KPE_LAYOUT(offsetof(FormatOptions, flatSize) == 10, "FormatOptions.flatSize at 10");

KPE_LAYOUT(sizeof(ExportFormatInfo) == 34, "ExportFormatInfo is 34 bytes");
KPE_LAYOUT(offsetof(ExportFormatInfo, formatText) == 2, "ExportFormatInfo text at 2");
KPE_LAYOUT(offsetof(ExportFormatInfo, value6) == 6, "ExportFormatInfo value at 6");
KPE_LAYOUT(offsetof(ExportFormatInfo, value10) == 10, "ExportFormatInfo value at 10");
KPE_LAYOUT(offsetof(ExportFormatInfo, value14) == 14, "ExportFormatInfo value at 14");
KPE_LAYOUT(offsetof(ExportFormatInfo, value18) == 18, "ExportFormatInfo value at 18");
KPE_LAYOUT(offsetof(ExportFormatInfo, fileExtension) == 22, "ExportFormatInfo extension at 22");
KPE_LAYOUT(offsetof(ExportFormatInfo, value26) == 26, "ExportFormatInfo value at 26");
KPE_LAYOUT(offsetof(ExportFormatInfo, value30) == 30, "ExportFormatInfo value at 30");

KPE_LAYOUT(sizeof(ExportFormatList) == 16, "ExportFormatList is 16 bytes");
KPE_LAYOUT(offsetof(ExportFormatList, count) == 2, "ExportFormatList.count at 2");
KPE_LAYOUT(offsetof(ExportFormatList, formats) == 4, "ExportFormatList.formats at 4");
KPE_LAYOUT(offsetof(ExportFormatList, value8) == 8, "ExportFormatList value at 8");
KPE_LAYOUT(offsetof(ExportFormatList, value12) == 12, "ExportFormatList value at 12");

KPE_LAYOUT(sizeof(OutputFileInfo) == 26, "OutputFileInfo is 26 bytes");
KPE_LAYOUT(offsetof(OutputFileInfo, value2) == 2, "OutputFileInfo value at 2");
KPE_LAYOUT(offsetof(OutputFileInfo, outputPath) == 6, "OutputFileInfo.outputPath at 6");
KPE_LAYOUT(offsetof(OutputFileInfo, value10) == 10, "OutputFileInfo value at 10");
KPE_LAYOUT(offsetof(OutputFileInfo, value14) == 14, "OutputFileInfo value at 14");
KPE_LAYOUT(offsetof(OutputFileInfo, fileFilter) == 18, "OutputFileInfo.fileFilter at 18");
KPE_LAYOUT(offsetof(OutputFileInfo, fileExtension) == 22, "OutputFileInfo.fileExtension at 22");

KPE_LAYOUT(sizeof(OutputFileList) == 8, "OutputFileList is 8 bytes");
KPE_LAYOUT(offsetof(OutputFileList, count) == 2, "OutputFileList.count at 2");
KPE_LAYOUT(offsetof(OutputFileList, files) == 4, "OutputFileList.files at 4");

KPE_LAYOUT(sizeof(JobInfo) == 138, "JobInfo is 138 bytes");
KPE_LAYOUT(offsetof(JobInfo, hostCallbackContext) == 2, "JobInfo.hostCallbackContext at 2");
KPE_LAYOUT(offsetof(JobInfo, jobValue) == 6, "JobInfo.jobValue at 6");
KPE_LAYOUT(offsetof(JobInfo, slot10) == 10, "JobInfo slot 10");
KPE_LAYOUT(offsetof(JobInfo, slot14) == 14, "JobInfo slot 14");
KPE_LAYOUT(offsetof(JobInfo, slot18) == 18, "JobInfo slot 18");
KPE_LAYOUT(offsetof(JobInfo, slot22) == 22, "JobInfo slot 22");
KPE_LAYOUT(offsetof(JobInfo, slot26) == 26, "JobInfo slot 26");
KPE_LAYOUT(offsetof(JobInfo, slot30) == 30, "JobInfo slot 30");
KPE_LAYOUT(offsetof(JobInfo, slot34) == 34, "JobInfo slot 34");
KPE_LAYOUT(offsetof(JobInfo, slot38) == 38, "JobInfo slot 38");
KPE_LAYOUT(offsetof(JobInfo, slot42) == 42, "JobInfo slot 42");
KPE_LAYOUT(offsetof(JobInfo, slot46) == 46, "JobInfo slot 46");
KPE_LAYOUT(offsetof(JobInfo, slot50) == 50, "JobInfo slot 50");
KPE_LAYOUT(offsetof(JobInfo, slot54) == 54, "JobInfo slot 54");
KPE_LAYOUT(offsetof(JobInfo, slot58) == 58, "JobInfo slot 58");
KPE_LAYOUT(offsetof(JobInfo, slot62) == 62, "JobInfo slot 62");
KPE_LAYOUT(offsetof(JobInfo, slot66) == 66, "JobInfo slot 66");
KPE_LAYOUT(offsetof(JobInfo, slot70) == 70, "JobInfo slot 70");
KPE_LAYOUT(offsetof(JobInfo, slot74) == 74, "JobInfo slot 74");
KPE_LAYOUT(offsetof(JobInfo, slot78) == 78, "JobInfo slot 78");
KPE_LAYOUT(offsetof(JobInfo, slot82) == 82, "JobInfo slot 82");
KPE_LAYOUT(offsetof(JobInfo, slot86) == 86, "JobInfo slot 86");
KPE_LAYOUT(offsetof(JobInfo, slot90) == 90, "JobInfo slot 90");
KPE_LAYOUT(offsetof(JobInfo, slot94) == 94, "JobInfo slot 94");
KPE_LAYOUT(offsetof(JobInfo, slot98) == 98, "JobInfo slot 98");
KPE_LAYOUT(offsetof(JobInfo, slot102) == 102, "JobInfo slot 102");
KPE_LAYOUT(offsetof(JobInfo, slot106) == 106, "JobInfo slot 106");
KPE_LAYOUT(offsetof(JobInfo, slot110) == 110, "JobInfo slot 110");
KPE_LAYOUT(offsetof(JobInfo, slot114) == 114, "JobInfo slot 114");
KPE_LAYOUT(offsetof(JobInfo, slot118) == 118, "JobInfo slot 118");
KPE_LAYOUT(offsetof(JobInfo, slot122) == 122, "JobInfo slot 122");
KPE_LAYOUT(offsetof(JobInfo, slot126) == 126, "JobInfo slot 126");
KPE_LAYOUT(offsetof(JobInfo, slot130) == 130, "JobInfo slot 130");
KPE_LAYOUT(offsetof(JobInfo, slot134) == 134, "JobInfo slot 134");
#undef KPE_LAYOUT
#endif

/* ---- entry points -------------------------------------------------------------------------
 * Names joined by "=" are one function exported under each name. No entry point lets an
 * exception escape (KPE_NOTHROW: noexcept for C++ callers). */

/* Module-wide: the same function under the ANSI and the wide name. */
LONG KPEAPI KPEInitialize(DWORD level) KPE_NOTHROW;   /* = KPEInitializeW; counts users; 0 */
LONG KPEAPI KPEInitializeW(DWORD level) KPE_NOTHROW;
LONG KPEAPI KPETerminate(void) KPE_NOTHROW;           /* = KPETerminateW; 0 */
LONG KPEAPI KPETerminateW(void) KPE_NOTHROW;
WORD KPEAPI KPEGetVersion(void) KPE_NOTHROW;          /* = KPEGetVersionW; KPE_VERSION */
WORD KPEAPI KPEGetVersionW(void) KPE_NOTHROW;
LONG KPEAPI KPEFreeFormatOptions(DWORD ignored, FormatOptions* record) KPE_NOTHROW;  /* = ...W; 0 */
LONG KPEAPI KPEFreeFormatOptionsW(DWORD ignored, FormatOptions* record) KPE_NOTHROW;
LONG KPEAPI InitPerThread(void) KPE_NOTHROW;          /* = InitPerThreadW; 1 */
LONG KPEAPI InitPerThreadW(void) KPE_NOTHROW;
LONG KPEAPI IsThreadSafe(void) KPE_NOTHROW;           /* = IsThreadSafeW; 1 */
LONG KPEAPI IsThreadSafeW(void) KPE_NOTHROW;
LONG KPEAPI UninitPerThread(void) KPE_NOTHROW;        /* = UninitPerThreadW; 1 */
LONG KPEAPI UninitPerThreadW(void) KPE_NOTHROW;

/* Static answers, one implementation per form. */
const ExportFormatList* KPEAPI KPEGetExportFormatsW(void) KPE_NOTHROW;
const ExportFormatList* KPEAPI KPEGetExportFormats(void) KPE_NOTHROW;
LONG KPEAPI KPEGetContentTypeW(wchar_t* buffer, DWORD sizeInChars) KPE_NOTHROW;
LONG KPEAPI KPEGetContentType(char* buffer, DWORD sizeInChars) KPE_NOTHROW;

/* One export, wide form. The job handle is opaque. */
LONG KPEAPI KPEInitExportFormatW(DWORD hostContext, const void* initRecord, DWORD value,
                                 const FormatOptions* options, void** outJob,
                                 OutputFileList** outList) KPE_NOTHROW;
LONG KPEAPI KPETermExportFormatW(void* job, DWORD value) KPE_NOTHROW;
LONG KPEAPI KPEEncodeFormatOptionsW(void* job, FormatOptions** out, WORD* outSize) KPE_NOTHROW;
LONG KPEAPI KPEDecodeFormatOptionsW(void* job, FormatOptions** out) KPE_NOTHROW;
LONG KPEAPI KPEStartJobW(void* job, const JobInfo* jobInfo) KPE_NOTHROW;
LONG KPEAPI KPEEndJobW(void* job) KPE_NOTHROW;
LONG KPEAPI KPEProcessRecordW(void* job, DWORD a, DWORD b) KPE_NOTHROW;
WORD KPEAPI KPEGetPageNW(void* job) KPE_NOTHROW;
const wchar_t* KPEAPI KPEGetErrorTextW(void* job) KPE_NOTHROW;

/* One export, ANSI form (through the ANSI adapter). FormatOptions pass through unchanged: an
 * ANSI host converts its options with KPEA2WFormatOptions first. */
LONG KPEAPI KPEInitExportFormat(DWORD hostContext, const void* initRecord, DWORD value,
                                const FormatOptions* options, void** outJob,
                                OutputFileList** outList) KPE_NOTHROW;
LONG KPEAPI KPETermExportFormat(void* job, DWORD value) KPE_NOTHROW;
LONG KPEAPI KPEEncodeFormatOptions(void* job, FormatOptions** out, WORD* outSize) KPE_NOTHROW;
LONG KPEAPI KPEDecodeFormatOptions(void* job, FormatOptions** out) KPE_NOTHROW;
LONG KPEAPI KPEStartJob(void* job, const JobInfo* jobInfo) KPE_NOTHROW;
LONG KPEAPI KPEEndJob(void* job) KPE_NOTHROW;
LONG KPEAPI KPEProcessRecord(void* job, DWORD a, DWORD b) KPE_NOTHROW;
WORD KPEAPI KPEGetPageN(void* job) KPE_NOTHROW;
const char* KPEAPI KPEGetErrorText(void* job) KPE_NOTHROW;

/* FormatOptions between the ANSI and the wide form (code page 0); the result is released with
 * KPEFreeFormatOptions. */
LONG KPEAPI KPEA2WFormatOptions(const FormatOptions* source, FormatOptions** out) KPE_NOTHROW;
LONG KPEAPI KPEW2AFormatOptions(const FormatOptions* source, FormatOptions** out) KPE_NOTHROW;

/* ---- pointer types for GetProcAddress ----------------------------------------------------- */

typedef LONG(KPEAPI* PFN_KPEInitialize)(DWORD level);
typedef LONG(KPEAPI* PFN_KPETerminate)(void);
typedef WORD(KPEAPI* PFN_KPEGetVersion)(void);
typedef LONG(KPEAPI* PFN_KPEFreeFormatOptions)(DWORD ignored, FormatOptions* record);
typedef LONG(KPEAPI* PFN_KPEPerThread)(void);  /* InitPerThread, IsThreadSafe, UninitPerThread */
typedef const ExportFormatList*(KPEAPI* PFN_KPEGetExportFormats)(void);  /* both forms */
typedef LONG(KPEAPI* PFN_KPEGetContentTypeW)(wchar_t* buffer, DWORD sizeInChars);
typedef LONG(KPEAPI* PFN_KPEGetContentType)(char* buffer, DWORD sizeInChars);
/* The job entries have the same signature in both forms except KPEGetErrorText(W). */
typedef LONG(KPEAPI* PFN_KPEInitExportFormat)(DWORD hostContext, const void* initRecord,
                                              DWORD value, const FormatOptions* options,
                                              void** outJob, OutputFileList** outList);
typedef LONG(KPEAPI* PFN_KPETermExportFormat)(void* job, DWORD value);
typedef LONG(KPEAPI* PFN_KPEEncodeFormatOptions)(void* job, FormatOptions** out, WORD* outSize);
typedef LONG(KPEAPI* PFN_KPEDecodeFormatOptions)(void* job, FormatOptions** out);
typedef LONG(KPEAPI* PFN_KPEStartJob)(void* job, const JobInfo* jobInfo);
typedef LONG(KPEAPI* PFN_KPEEndJob)(void* job);
typedef LONG(KPEAPI* PFN_KPEProcessRecord)(void* job, DWORD a, DWORD b);
typedef WORD(KPEAPI* PFN_KPEGetPageN)(void* job);
typedef const wchar_t*(KPEAPI* PFN_KPEGetErrorTextW)(void* job);
typedef const char*(KPEAPI* PFN_KPEGetErrorText)(void* job);
typedef LONG(KPEAPI* PFN_KPEConvertFormatOptions)(const FormatOptions* source,
                                                  FormatOptions** out);  /* A2W and W2A */

#ifdef __cplusplus
}
#endif

#endif /* KELPA_KPE_H */
