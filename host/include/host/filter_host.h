/* The filter-host interface: what a host image editor offers a filter plug-in and what
   it expects back. Our own minimal interface, written for the stand-in host in host/ and
   the plug-in in plugin/; both sides include this header.

   The host loads the plug-in and calls its entry PluginMain once per step of a filter run
   (the selector). During a call the plug-in talks to the host only through the record it
   was handed: the handle procedures (memory the host keeps between runs), advanceState
   (the host fills inData / takes outData for the rectangles the plug-in asked for), the
   descriptor procedures (the host's scripting) and the suite access. */
#ifndef VL_FILTER_HOST_H
#define VL_FILTER_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results a plug-in hands back through the entry's result argument. */
enum {
  piNoErr = 0,
  piMemFullErr = -108,            /* a handle cannot be allocated or locked */
  piUserCanceledErr = -128,       /* the user cancelled, or the failure was already shown */
  piIOErr = -36,                  /* the host cannot read the document's pixels */
  piParamMissingErr = -1715,      /* no descriptor can be written */
  piBadParametersErr = -30100,    /* the plug-in's handles are missing */
  piBadModeErr = -30101,          /* the image mode is not supported */
  piReportStringErr = -30904      /* errorString holds the failure's text */
};

/* Selectors of PluginMain. */
enum {
  filterSelectorAbout = 0,
  filterSelectorParameters = 1,
  filterSelectorPrepare = 2,
  filterSelectorStart = 3,
  filterSelectorContinue = 4,
  filterSelectorFinish = 5
};

/* Image modes of a document. */
enum {
  piModeBitmap = 0,
  piModeGrayScale = 1,
  piModeIndexed = 2,
  piModeRGB = 3,       /* 8-bit RGB */
  piModeCMYK = 4,
  piModeMultichannel = 7,
  piModeDuotone = 8,
  piModeLab = 9,
  piModeGray16 = 10,
  piModeRGB48 = 11     /* 16-bit RGB, samples 0..32768 */
};

/* Padding of inData / outData outside the image: the request fails. */
enum { piPaddingErrorOutside = -3 };

/* Play information of a descriptor (what the script asks of the dialog). */
enum { piDialogDontDisplay = 0, piDialogDisplay = 1, piDialogSilent = 2 };
/* Record information the plug-in leaves for the recorded action. */
enum { piRecordOptional = 0, piRecordRequired = 1, piRecordNone = 2 };

/* 16.16 fixed point. */
typedef int32_t PIFixed;
#define PI_FIXED_ONE 0x10000

typedef struct PIRect16 { int16_t top, left, bottom, right; } PIRect16;
typedef struct PIRect32 { int32_t top, left, bottom, right; } PIRect32;
typedef struct PIPoint32 { int32_t v, h; } PIPoint32;

/* Memory the host owns and may keep between calls; locked while the plug-in uses it. */
typedef struct PIHandleRec* PIHandle;
typedef struct HandleProcs {
  PIHandle (*newHandle)(int64_t size);        /* zeroed; null when out of memory */
  void (*disposeHandle)(PIHandle handle);
  int64_t (*getHandleSize)(PIHandle handle);
  void* (*lockHandle)(PIHandle handle, int moveHigh);  /* null on failure */
  void (*unlockHandle)(PIHandle handle);
} HandleProcs;

/* Descriptors: the host's scripting record of a filter run, a list of keyed values. */
typedef uint32_t PIKey;   /* four characters, the first in the high byte */
typedef uint32_t PIType;
#define PI_FOURCC(a, b, c, d) \
  ((PIKey)(((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d)))
#define piTypeInteger PI_FOURCC('l', 'o', 'n', 'g')
#define piTypeFloat PI_FOURCC('d', 'o', 'u', 'b')

/* Descriptor errors. */
enum { piDescErrUnknownKey = -19, piDescErrWrongType = -1703 };

typedef struct PIReadDescriptorRec* PIReadDescriptor;
typedef struct PIWriteDescriptorRec* PIWriteDescriptor;

typedef struct ReadDescriptorProcs {
  /* Opens descriptor for reading; keys lists the keys the plug-in expects, ended by 0.
     Null when there is nothing to read. */
  PIReadDescriptor (*openReadDescriptor)(PIHandle descriptor, const PIKey* keys);
  /* Ends the reading; returns the first error met while reading (0 when none). */
  int16_t (*closeReadDescriptor)(PIReadDescriptor token);
  /* Next key and its type; 0 when there are no more keys. */
  int (*getKey)(PIReadDescriptor token, PIKey* key, PIType* type, int32_t* flags);
  /* Values of the key getKey returned last; an integer read of a float truncates it. */
  int16_t (*getInteger)(PIReadDescriptor token, int32_t* value);
  int16_t (*getFloat)(PIReadDescriptor token, double* value);
} ReadDescriptorProcs;

typedef struct WriteDescriptorProcs {
  PIWriteDescriptor (*openWriteDescriptor)(void);  /* null when none can be opened */
  /* Ends the writing and hands back the new descriptor (a handle the host owns). */
  int16_t (*closeWriteDescriptor)(PIWriteDescriptor token, PIHandle* descriptor);
  int16_t (*putInteger)(PIWriteDescriptor token, PIKey key, int32_t value);
  int16_t (*putFloat)(PIWriteDescriptor token, PIKey key, const double* value);
} WriteDescriptorProcs;

typedef struct PIDescriptorParameters {
  int32_t playInfo;     /* piDialog...: set by the host when it plays an action */
  int32_t recordInfo;   /* piRecord...: set by the plug-in for the recorded action */
  PIHandle descriptor;  /* the descriptor to read, and the one the plug-in wrote */
  const WriteDescriptorProcs* writeDescriptorProcs;
  const ReadDescriptorProcs* readDescriptorProcs;
} PIDescriptorParameters;

/* Suites: further host services, acquired by name and version. */
typedef struct SPBasicSuite {
  int32_t (*acquireSuite)(const char* name, int32_t version, const void** suite);  /* 0 ok */
  int32_t (*releaseSuite)(const char* name, int32_t version);
} SPBasicSuite;

/* The host's file-list suite; this system uses only its fourth procedure, which opens a
   web address in the user's browser. */
#define kPIGetFileListSuite "Photoshop GetFileList Suite for Plug-ins"
#define kPIGetFileListSuiteVersion 4
typedef struct PIGetFileListSuite {
  void* unused[3];
  int16_t (*browseUrl)(const char* url);
} PIGetFileListSuite;

/* The 32-bit coordinates of a large document; the host offers it when it can. */
typedef struct BigDocumentData {
  int32_t pluginUsing32BitCoordinates;  /* the plug-in sets 1 when it uses the fields below */
  PIPoint32 imageSize32;
  PIRect32 filterRect32;
  PIRect32 inRect32;
  PIRect32 outRect32;
  PIRect32 maskRect32;
} BigDocumentData;

/* The record of a filter call (selectors 1 to 5). */
typedef struct FilterRecord {
  PIHandle parameters;   /* the plug-in's parameters, kept by the host with the filter */

  /* The document. */
  int16_t imageMode;     /* piMode... */
  int16_t depth;         /* bits per sample */
  int16_t planes;
  int16_t imageWidth16, imageHeight16;   /* 16-bit coordinates (clipped) */
  PIRect16 filterRect;   /* the area to filter */

  /* Requests of the plug-in, served by advanceState. */
  PIRect16 inRect, outRect, maskRect;
  int16_t inLoPlane, inHiPlane, outLoPlane, outHiPlane;
  int16_t inputPadding, outputPadding;
  int32_t supportsPadding;
  PIFixed inputRate;
  int32_t supportsSampling;
  const void* inData;    /* inRect's pixels, planes inLoPlane..inHiPlane interleaved */
  int32_t inRowBytes;
  void* outData;         /* outRect's pixels to write, the same layout */
  int32_t outRowBytes;
  void* maskData;
  int32_t maskRowBytes;
  int16_t (*advanceState)(void);

  /* Memory: how much the plug-in may use besides its buffers, and buffer space asked. */
  int64_t maxSpace;
  int64_t bufferSpace;

  const HandleProcs* handleProcs;
  PIDescriptorParameters* descriptorParameters;  /* null when the host does not script */

  int32_t canUseICCProfiles;
  PIHandle iccProfileData;   /* the document's ICC profile or null */
  int32_t iccProfileSize;

  SPBasicSuite* sSPBasic;
  BigDocumentData* bigDocumentData;  /* null when the host offers 16-bit coordinates only */
  unsigned char* errorString;        /* 256 bytes: length byte, then the text */
  /* Non-zero when the user asks the running filter to stop (an interrupt); null when the
     host does not offer it. */
  int32_t (*abortProc)(void);
  /* The plug-in reports how far its work is, done out of total; null when the host shows
     no progress. */
  void (*progressProc)(int32_t done, int32_t total);
} FilterRecord;

/* The record of the About call (selector 0), passed in place of the filter record. */
typedef struct AboutRecord {
  SPBasicSuite* sSPBasic;
} AboutRecord;

/* The plug-in's entry. For selector 0 record points to an AboutRecord. */
typedef void (*PluginEntryProc)(int16_t selector, FilterRecord* record, intptr_t* data, int16_t* result);
#define kPluginEntryName "PluginMain"

/* Alerts: a plug-in shows every message box through this handler when the host has
   installed one (optional export "PluginSetAlertHandler"), else writes it to standard
   error. The handler returns the index of the button pressed (0 for the first). */
typedef int (*PIAlertHandler)(void* context, const char* title, const char* text,
                              const char* const* buttons, int buttonCount);
typedef void (*PluginSetAlertHandlerProc)(PIAlertHandler handler, void* context);
#define kPluginSetAlertHandlerName "PluginSetAlertHandler"

/* Unloading: a host about to unload the plug-in calls this first (optional export
   "PluginUnload"), so that the plug-in can end what it still keeps, such as an editor
   process that was still ending when its run returned. */
typedef void (*PluginUnloadProc)(void);
#define kPluginUnloadName "PluginUnload"

/* The wait window: a modal window with a message that the host shows until check returns
   non-zero, calling check(checkContext) every intervalSeconds while it shows it (optional
   export "PluginSetWaitHandler"). The handler returns once check has returned non-zero. */
typedef int (*PIWaitCheck)(void* checkContext);
typedef void (*PIWaitHandler)(void* context, const char* title, const char* text, double intervalSeconds,
                              PIWaitCheck check, void* checkContext);
typedef void (*PluginSetWaitHandlerProc)(PIWaitHandler handler, void* context);
#define kPluginSetWaitHandlerName "PluginSetWaitHandler"

/* The plug-in's version ("3.1.0"), for the host's --version (optional export). */
typedef const char* (*PluginVersionProc)(void);
#define kPluginVersionName "PluginVersion"

#ifdef __cplusplus
}
#endif

#endif
