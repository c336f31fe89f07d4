/* The image input/output module libvlImageIO: loads and saves PNG, JPEG and TIFF files
   as interleaved RGB rows of 8-bit samples or 16-bit samples in 0..32768, with their ICC
   profiles. The editing application loads it at run time in its file mode. */
#ifndef VLIMAGEIO_H
#define VLIMAGEIO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The record exchanged with the application (52 bytes, zero before a load). The module
   fills it on load and owns the pixel and profile memory until vlImageRelease. */
#pragma pack(push, 4)
typedef struct ImageFileRecord {
  unsigned char* pixels8;   /* rows of R, G, B bytes when bitsPerChannel is 8 */
  unsigned char* pixels16;  /* rows of R, G, B uint16 samples (0..32768) otherwise */
  int32_t rowBytes;         /* (width x 3 x bytes per sample) / 16 x 16 + 16 */
  int32_t width;
  int32_t height;
  int32_t fileFormat;       /* module's own: VL_IMAGE_PNG, VL_IMAGE_JPEG or VL_IMAGE_TIFF */
  unsigned char* icc;       /* ICC profile bytes or null */
  int32_t iccSize;
  int32_t reserved;
  int32_t bitsPerChannel;   /* 8 or 16 */
} ImageFileRecord;
#pragma pack(pop)

enum { VL_IMAGE_PNG = 1, VL_IMAGE_JPEG = 2, VL_IMAGE_TIFF = 3 };

/* Results of load and save. */
enum {
  VL_IMAGEIO_OK = 0,
  VL_IMAGEIO_BAD_ARGUMENT = 1,     /* null path or record, or a record without pixels */
  VL_IMAGEIO_CANNOT_OPEN = 2,      /* the file cannot be opened or created */
  VL_IMAGEIO_UNKNOWN_FORMAT = 3,   /* neither PNG, JPEG nor TIFF (by content on load, by
                                      file name extension on save) */
  VL_IMAGEIO_UNSUPPORTED = 4,      /* a layout the module does not handle (CMYK, ...) */
  VL_IMAGEIO_DECODE_FAILED = 5,    /* damaged or truncated file */
  VL_IMAGEIO_ENCODE_FAILED = 6,    /* writing failed; the file at the path is unchanged */
  VL_IMAGEIO_OUT_OF_MEMORY = 7,
  VL_IMAGEIO_TOO_LARGE = 8,        /* more pixels than the limit (below) */
  VL_IMAGEIO_UNSUPPORTED_SAMPLES = 9, /* floating-point or signed samples */
  VL_IMAGEIO_SAMPLES_32 = 10,      /* 32-bit integer samples (TIFF) */
  VL_IMAGEIO_TOO_MANY_SCANS = 11,  /* a progressive JPEG with more scans than encoders write */
  VL_IMAGEIO_REFUSED = 12          /* the caller's size check refused the image */
};

/* Load and save flags. VL_IMAGEIO_FILE_SAMPLES: 16-bit samples are the file's own
   (0..65535) instead of 0..32768, so that a program can write back exactly what it read. */
enum { VL_IMAGEIO_FILE_SAMPLES = 1 };

/* Loads refuse images of more pixels than this with VL_IMAGEIO_TOO_LARGE before they
   allocate anything; the environment variable VL_IMAGE_MAX_PIXELS sets another limit. */
#define VL_IMAGEIO_DEFAULT_MAX_PIXELS 300000000LL

/* The limit loads apply: $VL_IMAGE_MAX_PIXELS when it is a positive number, else
   VL_IMAGEIO_DEFAULT_MAX_PIXELS. */
long long vlImageMaxPixels(void);

/* When a load or save fails with VL_IMAGEIO_CANNOT_OPEN or VL_IMAGEIO_ENCODE_FAILED
   because of the system (no such folder, permission denied, no space left), errno holds
   the reason; otherwise errno is 0. */

/* Loads the image at path into a zeroed record. argv is not read. Returns 0 on success;
   on failure the record stays zero. A damaged or truncated file fails whatever its
   layout, as soon as the damage is met. */
int vlImageLoad(const char* path, ImageFileRecord* record, char** argv, int flags);

/* Saves the record's pixels and profile to path, in the format its extension names
   (.png, .jpg/.jpeg, .tif/.tiff). The file is written beside the target under a temporary
   name and renamed over it, so a failed save leaves an existing file untouched. 16-bit
   records go to JPEG as 8 bits. Returns 0 on success. The temporary file gets the
   permissions of a regular file at path, or the user's usual ones for a new file. */
int vlImageSave(const char* path, const ImageFileRecord* record, int flags);

/* What a file says about its picture besides pixels and profile, kept from a load to a
   save as an image editor keeps a document's metadata. Each block is null with size 0
   when the file has none; the module owns them after a load until
   vlImageReleaseMetadata. */
typedef struct ImageMetadata {
  unsigned char* exif;     /* EXIF: a TIFF structure starting "II*" or "MM", as a JPEG's
                              APP1 marker holds it after "Exif\0\0" (PNG eXIf) */
  int32_t exifSize;
  unsigned char* xmp;      /* the XMP packet (UTF-8 XML) */
  int32_t xmpSize;
  unsigned char* comment;  /* the comment (JPEG COM, PNG "Comment", TIFF ImageDescription) */
  int32_t commentSize;
  /* The pixel density (JPEG JFIF, PNG pHYs, TIFF XResolution, YResolution and
     ResolutionUnit): resolutionUnit VL_RESOLUTION_NONE when the file gives none, else
     the unit of xResolution and yResolution (pixels a unit). */
  int32_t resolutionUnit;
  double xResolution;
  double yResolution;
  /* Set by a load, not read by a save: the channels the file holds (1 grey, 2 grey and
     alpha, 3 colour, 4 colour and alpha; the load hands over RGB without alpha), and for
     a JPEG its quality estimated from its luminance quantisation table (1..100) and its
     chroma subsampling (VL_JPEG_444, VL_JPEG_422, VL_JPEG_420, VL_JPEG_440, VL_JPEG_411;
     0 for grey or another layout); both 0 for other formats. */
  int32_t fileChannels;
  int32_t jpegQuality;
  int32_t jpegSubsampling;
} ImageMetadata;

enum {
  VL_RESOLUTION_NONE = 0,
  VL_RESOLUTION_ASPECT = 1, /* no unit: the pixels' aspect ratio only */
  VL_RESOLUTION_INCH = 2,
  VL_RESOLUTION_CENTIMETRE = 3
};

/* JPEG chroma subsampling: the luma's horizontal x 16 + vertical sampling factor, the
   chroma at 1 x 1. */
enum { VL_JPEG_444 = 0x11, VL_JPEG_422 = 0x21, VL_JPEG_440 = 0x12, VL_JPEG_420 = 0x22, VL_JPEG_411 = 0x41 };

/* TIFF compression. */
enum { VL_TIFF_DEFLATE = 0, VL_TIFF_NONE = 1, VL_TIFF_LZW = 2 };

/* How a save encodes (zero for the defaults). */
typedef struct ImageSaveOptions {
  int32_t jpegQuality;      /* 1..100; 0: 95 */
  int32_t jpegSubsampling;  /* a VL_JPEG_ value; 0: VL_JPEG_444 */
  int32_t tiffCompression;  /* a VL_TIFF_ value: deflate (strips compressed side by side, the
                               file the same for any number of threads), none or LZW */
  int32_t grey;             /* nonzero: every pixel of the record is grey (R = G = B) and
                               the file gets one channel */
} ImageSaveOptions;

/* vlImageLoad that also fills metadata (zeroed by the caller); metadata may be null. */
int vlImageLoadWithMetadata(const char* path, ImageFileRecord* record, ImageMetadata* metadata, int flags);
/* vlImageSave that also writes what the format can hold of metadata (null: none):
   JPEG keeps EXIF and XMP up to a marker's 64 KB and the comment; PNG all three (eXIf,
   iTXt); TIFF all three as its own tags: of EXIF the picture's tags (orientation, make,
   model, date, artist, copyright, software, resolution) in the image's directory, the
   camera's in an EXIF directory and the location in a GPS directory. A TIFF's EXIF comes back as a little-endian block
   of those tags; an EXIF block that points outside itself is left out. */
int vlImageSaveWithMetadata(const char* path, const ImageFileRecord* record, const ImageMetadata* metadata,
                            int flags);
/* vlImageSaveWithMetadata with encoding options (null: the defaults). */
int vlImageSaveWithOptions(const char* path, const ImageFileRecord* record, const ImageMetadata* metadata,
                           const ImageSaveOptions* options, int flags);
/* The same into an open file descriptor, in the given format (VL_IMAGE_PNG, _JPEG or
   _TIFF), from its current offset; TIFF needs a file that can seek. The descriptor is
   left open and not synced. */
int vlImageSaveToFile(int fd, int format, const ImageFileRecord* record, const ImageMetadata* metadata,
                      const ImageSaveOptions* options, int flags);

/* Frees what a load put into metadata and zeroes it. */
void vlImageReleaseMetadata(ImageMetadata* metadata);

/* Asked by vlImageLoadChecked once the file's size and depth are known (the depth of the
   samples the load hands over: 8 or 16), before any pixel memory is taken and before the
   pixel data is decoded; nonzero stops the load with VL_IMAGEIO_REFUSED. */
typedef int (*VlImageSizeCheck)(int32_t width, int32_t height, int32_t bitsPerChannel, void* context);

/* vlImageLoadWithMetadata (metadata may be null) with a size check (null: none). */
int vlImageLoadChecked(const char* path, ImageFileRecord* record, ImageMetadata* metadata, int flags,
                       VlImageSizeCheck check, void* context);

/* The temporary file of the save under way (empty when none): a program that is ended
   by a signal while it saves removes it from its handler (reading the text is
   async-signal-safe), so that nothing is left behind; the target stays untouched. One
   save at a time. */
const char* vlImageSavingTemporary(void);

/* The format a save to path writes (VL_IMAGE_PNG, VL_IMAGE_JPEG or VL_IMAGE_TIFF, by its
   extension), or 0 when the extension names none. */
int vlImageSaveFormat(const char* path);

/* Frees the memory a load put into the record and zeroes it. */
void vlImageRelease(ImageFileRecord* record);

/* A short English text for a result code. */
const char* vlImageErrorText(int code);

/* 16-bit file samples (0..65535) to the 0..32768 range and back, rounded to nearest.
   The round trip 32768-range -> file -> 32768-range is exact. */
static inline uint16_t vlImageFileToSample15(uint32_t v) {
  return (uint16_t)(((uint64_t)v * 65536u + 65535u) / 131070u);
}
static inline uint16_t vlImageSample15ToFile(uint32_t v) {
  if (v > 32768u) v = 32768u;
  return (uint16_t)((v * 65535u + 16384u) / 32768u);
}

#ifdef __cplusplus
}

static_assert(sizeof(ImageFileRecord) == 52, "record layout");
static_assert(offsetof(ImageFileRecord, pixels16) == 8, "record layout");
static_assert(offsetof(ImageFileRecord, rowBytes) == 16, "record layout");
static_assert(offsetof(ImageFileRecord, width) == 20, "record layout");
static_assert(offsetof(ImageFileRecord, height) == 24, "record layout");
static_assert(offsetof(ImageFileRecord, icc) == 32, "record layout");
static_assert(offsetof(ImageFileRecord, iccSize) == 40, "record layout");
static_assert(offsetof(ImageFileRecord, bitsPerChannel) == 48, "record layout");
#endif

#endif
