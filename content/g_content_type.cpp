#include "content/g_content_type.h"

const char* const HTTP_CONTENT_TYPE_ARR[] = {
    "access/blocked",
    "application/book",
    "application/epub+zip",
    "application/hta",
    "application/java-archive",
    "application/javascript",
    "application/json",
    "application/msword",
    "application/octet-stream",
    "application/onenote",
    "application/pdf",
    "application/pkix-crl",
    "application/postscript",
    "application/rtf",
    "application/vnd.ms-cab-compressed",
    "application/vnd.ms-excel",
    "application/vnd.ms-office.calx",
    "application/vnd.ms-pki.seccat",
    "application/vnd.ms-powerpoint",
    "application/vnd.openxmlformats-officedocument.presentationml.slideshow",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.rn-realmedia",
    "application/vnd.visio",
    "application/winhlp",
    "application/x-7z-compressed",
    "application/x-bzip",
    "application/x-bzip2",
    "application/x-chat",
    "application/x-compress",
    "application/x-compressed",
    "application/x-csh",
    "application/x-gtar",
    "application/x-gzip",
    "application/x-ima",
    "application/x-indesign",
    "application/x-java-applet",
    "application/x-ms-application",
    "application/x-ms-manifest",
    "application/x-ms-shortcut",
    "application/x-msdownload",
    "application/x-mswrite",
    "application/x-navi-animation",
    "application/x-pem-file",
    "application/x-sh",
    "application/x-shockwave-flash",
    "application/x-tar",
    "application/x-tcl",
    "application/x-tex",
    "application/x-texinfo",
    "application/x-x509-ca-cert",
    "application/x-zip-compressed",
    "audio/aac",
    "audio/aiff",
    "audio/basic",
    "audio/mid",
    "audio/mp4",
    "audio/mpeg",
    "audio/ogg",
    "audio/vnd.rn-realaudio",
    "audio/wav",
    "audio/x-aiff",
    "audio/x-m4r",
    "audio/x-mpegurl",
    "audio/x-ms-wma",
    "font/otf",
    "font/ttf",
    "font/woff",
    "font/woff2",
    "image/apng",
    "image/avif",
    "image/avifs",
    "image/bmp",
    "image/gif",
    "image/heic",
    "image/heic-sequence",
    "image/heif",
    "image/heif-sequence",
    "image/jpeg",
    "image/png",
    "image/psd",
    "image/svg+xml",
    "image/tiff",
    "image/webp",
    "image/x-icon",
    "message/http",
    "message/rfc822",
    "text/asp",
    "text/css",
    "text/html",
    "text/jscript",
    "text/json",
    "text/pascal",
    "text/plain",
    "text/vbscript",
    "text/x-fortran",
    "text/x-script.phyton",
    "text/x-speech",
    "text/x-url",
    "text/xml",
    "video/avi",
    "video/avs-video",
    "video/mp4",
    "video/mpeg",
    "video/ogg",
    "video/quicktime",
    "video/vnd.dlna.mpeg-tts",
    "video/vnd.rn-realvideo",
    "video/webm",
    "video/x-flv",
    "video/x-matroska",
    "video/x-ms-asf",
    "video/x-ms-wmv",
    "video/x-sgi-movie",
    "",
};

const char* const HTTP_CONTENT_TYPE_LABELS[] = {
    "HTTP_CONTENT_TYPE_ACCESS_BLOCKED",
    "HTTP_CONTENT_TYPE_APPLICATION_BOOK",
    "HTTP_CONTENT_TYPE_APPLICATION_EPUB_ZIP",
    "HTTP_CONTENT_TYPE_APPLICATION_HTA",
    "HTTP_CONTENT_TYPE_APPLICATION_JAVA_ARCHIVE",
    "HTTP_CONTENT_TYPE_APPLICATION_JAVASCRIPT",
    "HTTP_CONTENT_TYPE_APPLICATION_JSON",
    "HTTP_CONTENT_TYPE_APPLICATION_MS_WORD",
    "HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM",
    "HTTP_CONTENT_TYPE_APPLICATION_ONENOTE",
    "HTTP_CONTENT_TYPE_APPLICATION_PDF",
    "HTTP_CONTENT_TYPE_APPLICATION_PKIX_CRL",
    "HTTP_CONTENT_TYPE_APPLICATION_POSTSCRIPT",
    "HTTP_CONTENT_TYPE_APPLICATION_RTF",
    "HTTP_CONTENT_TYPE_APPLICATION_VND_MS_CAB_COMPRESSED",
    "HTTP_CONTENT_TYPE_APPLICATION_VND_MS_EXCEL",
    "HTTP_CONTENT_TYPE_APPLICATION_VND_MS_OFFICE_CALX",
    "HTTP_CONTENT_TYPE_APPLICATION_VND_MS_PKI_SECCAT",
    "HTTP_CONTENT_TYPE_APPLICATION_VND_MS_POWERPOINT",
    "HTTP_CONTENT_TYPE_APPLICATION_VND_OPENXMLFORMATS_OFFICEDOCUMENT_PRESENTATIONML_SLIDESHOW",
    "HTTP_CONTENT_TYPE_APPLICATION_VND_OPENXMLFORMATS_OFFICEDOCUMENT_PRESENTATIONML_PRESENTATION",
    "HTTP_CONTENT_TYPE_APPLICATION_VND_OPENXMLFORMATS_OFFICEDOCUMENT_SPREADSHEETML_SHEET",
    "HTTP_CONTENT_TYPE_APPLICATION_VND_OPENXMLFORMATS_OFFICEDOCUMENT_WORDPROCESSINGML_DOCUMENT",
    "HTTP_CONTENT_TYPE_APPLICATION_VND_RN_REALMEDIA",
    "HTTP_CONTENT_TYPE_APPLICATION_VND_VISIO",
    "HTTP_CONTENT_TYPE_APPLICATION_WINHLP",
    "HTTP_CONTENT_TYPE_APPLICATION_X_7Z_COMPRESSED",
    "HTTP_CONTENT_TYPE_APPLICATION_X_BZIP",
    "HTTP_CONTENT_TYPE_APPLICATION_X_BZIP2",
    "HTTP_CONTENT_TYPE_APPLICATION_X_CHAT",
    "HTTP_CONTENT_TYPE_APPLICATION_X_COMPRESS",
    "HTTP_CONTENT_TYPE_APPLICATION_X_COMPRESSED",
    "HTTP_CONTENT_TYPE_APPLICATION_X_CSH",
    "HTTP_CONTENT_TYPE_APPLICATION_X_GTAR",
    "HTTP_CONTENT_TYPE_APPLICATION_X_GZIP",
    "HTTP_CONTENT_TYPE_APPLICATION_X_IMA",
    "HTTP_CONTENT_TYPE_APPLICATION_X_INDESIGN",
    "HTTP_CONTENT_TYPE_APPLICATION_X_JAVA_APPLET",
    "HTTP_CONTENT_TYPE_APPLICATION_X_MS_APPLICATION",
    "HTTP_CONTENT_TYPE_APPLICATION_X_MS_MANIFEST",
    "HTTP_CONTENT_TYPE_APPLICATION_X_MS_SHORTCUT",
    "HTTP_CONTENT_TYPE_APPLICATION_X_MSDOWNLOAD",
    "HTTP_CONTENT_TYPE_APPLICATION_X_MSWRITE",
    "HTTP_CONTENT_TYPE_APPLICATION_X_NAVI_ANIMATION",
    "HTTP_CONTENT_TYPE_APPLICATION_X_PEM_FILE",
    "HTTP_CONTENT_TYPE_APPLICATION_X_SH",
    "HTTP_CONTENT_TYPE_APPLICATION_X_SHOCKWAVE_FLASH",
    "HTTP_CONTENT_TYPE_APPLICATION_X_TAR",
    "HTTP_CONTENT_TYPE_APPLICATION_X_TCL",
    "HTTP_CONTENT_TYPE_APPLICATION_X_TEX",
    "HTTP_CONTENT_TYPE_APPLICATION_X_TEXINFO",
    "HTTP_CONTENT_TYPE_APPLICATION_X_X509_CA_CERT",
    "HTTP_CONTENT_TYPE_APPLICATION_X_ZIP_COMPRESSED",
    "HTTP_CONTENT_TYPE_AUDIO_AAC",
    "HTTP_CONTENT_TYPE_AUDIO_AIFF",
    "HTTP_CONTENT_TYPE_AUDIO_BASIC",
    "HTTP_CONTENT_TYPE_AUDIO_MID",
    "HTTP_CONTENT_TYPE_AUDIO_MP4",
    "HTTP_CONTENT_TYPE_AUDIO_MPEG",
    "HTTP_CONTENT_TYPE_AUDIO_OGG",
    "HTTP_CONTENT_TYPE_AUDIO_VND_RN_REALAUDIO",
    "HTTP_CONTENT_TYPE_AUDIO_WAV",
    "HTTP_CONTENT_TYPE_AUDIO_X_AIFF",
    "HTTP_CONTENT_TYPE_AUDIO_X_M4R",
    "HTTP_CONTENT_TYPE_AUDIO_X_MPEGURL",
    "HTTP_CONTENT_TYPE_AUDIO_X_MS_WMA",
    "HTTP_CONTENT_TYPE_FONT_OTF",
    "HTTP_CONTENT_TYPE_FONT_TTF",
    "HTTP_CONTENT_TYPE_FONT_WOFF",
    "HTTP_CONTENT_TYPE_FONT_WOFF2",
    "HTTP_CONTENT_TYPE_IMAGE_APNG",
    "HTTP_CONTENT_TYPE_IMAGE_AVIF",
    "HTTP_CONTENT_TYPE_IMAGE_AVIFS",
    "HTTP_CONTENT_TYPE_IMAGE_BMP",
    "HTTP_CONTENT_TYPE_IMAGE_GIF",
    "HTTP_CONTENT_TYPE_IMAGE_HEIC",
    "HTTP_CONTENT_TYPE_IMAGE_HEICS",
    "HTTP_CONTENT_TYPE_IMAGE_HEIF",
    "HTTP_CONTENT_TYPE_IMAGE_HEIFS",
    "HTTP_CONTENT_TYPE_IMAGE_JPEG",
    "HTTP_CONTENT_TYPE_IMAGE_PNG",
    "HTTP_CONTENT_TYPE_IMAGE_PSD",
    "HTTP_CONTENT_TYPE_IMAGE_SVG_XML",
    "HTTP_CONTENT_TYPE_IMAGE_TIFF",
    "HTTP_CONTENT_TYPE_IMAGE_WEBP",
    "HTTP_CONTENT_TYPE_IMAGE_X_ICON",
    "HTTP_CONTENT_TYPE_MESSAGE_HTTP",
    "HTTP_CONTENT_TYPE_MESSAGE_RFC822",
    "HTTP_CONTENT_TYPE_TEXT_ASP",
    "HTTP_CONTENT_TYPE_TEXT_CSS",
    "HTTP_CONTENT_TYPE_TEXT_HTML",
    "HTTP_CONTENT_TYPE_TEXT_JSCRIPT",
    "HTTP_CONTENT_TYPE_TEXT_JSON",
    "HTTP_CONTENT_TYPE_TEXT_PASCAL",
    "HTTP_CONTENT_TYPE_TEXT_PLAIN",
    "HTTP_CONTENT_TYPE_TEXT_VBSCRIPT",
    "HTTP_CONTENT_TYPE_TEXT_X_FORTRAN",
    "HTTP_CONTENT_TYPE_TEXT_X_SCRIPT_PYTHON",
    "HTTP_CONTENT_TYPE_TEXT_X_SPEECH",
    "HTTP_CONTENT_TYPE_TEXT_X_URL",
    "HTTP_CONTENT_TYPE_TEXT_XML",
    "HTTP_CONTENT_TYPE_VIDEO_AVI",
    "HTTP_CONTENT_TYPE_VIDEO_AVS_VIDEO",
    "HTTP_CONTENT_TYPE_VIDEO_MP4",
    "HTTP_CONTENT_TYPE_VIDEO_MPEG",
    "HTTP_CONTENT_TYPE_VIDEO_OGG",
    "HTTP_CONTENT_TYPE_VIDEO_QUICKTIME",
    "HTTP_CONTENT_TYPE_VIDEO_VND_DLNA_MPEG_TTS",
    "HTTP_CONTENT_TYPE_VIDEO_VND_RN_REALVIDEO",
    "HTTP_CONTENT_TYPE_VIDEO_WEBM",
    "HTTP_CONTENT_TYPE_VIDEO_X_FLV",
    "HTTP_CONTENT_TYPE_VIDEO_X_MATROSKA",
    "HTTP_CONTENT_TYPE_VIDEO_X_MS_ASF",
    "HTTP_CONTENT_TYPE_VIDEO_X_MS_WMV",
    "HTTP_CONTENT_TYPE_VIDEO_X_SGI_MOVIE",
    "",
};

static_assert(sizeof(HTTP_CONTENT_TYPE_ARR) / sizeof(*HTTP_CONTENT_TYPE_ARR) ==
                  HTTP_CONTENT_TYPE_LENGTH + 1,
              "one media type per enumerator");
static_assert(sizeof(HTTP_CONTENT_TYPE_LABELS) / sizeof(*HTTP_CONTENT_TYPE_LABELS) ==
                  HTTP_CONTENT_TYPE_LENGTH + 1,
              "one label per enumerator");

// The rows live in their own file, which the resource generator reads too.
#define G_EXT(ext, type) ext,
constexpr const char* const FILE_EXT_ARR[] = {
#include "content/g_file_ext.inc"
};
#undef G_EXT

#define G_EXT(ext, type) type,
constexpr const uint32_t FILE_EXT_MAP_ARR[] = {
#include "content/g_file_ext.inc"
};
#undef G_EXT

static_assert(sizeof(FILE_EXT_ARR) / sizeof(*FILE_EXT_ARR) == FILE_EXT_LENGTH, "extension count");
static_assert(sizeof(FILE_EXT_MAP_ARR) / sizeof(*FILE_EXT_MAP_ARR) == FILE_EXT_MAP_LENGTH,
              "one type per extension");

static constexpr int const_strcmp(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return (int) (unsigned char) *a - (int) (unsigned char) *b;
}

static constexpr bool file_ext_sorted() {
    for (size_t i = 1; i < FILE_EXT_LENGTH; ++i) {
        if (const_strcmp(FILE_EXT_ARR[i - 1], FILE_EXT_ARR[i]) >= 0) {
            return false;
        }
    }
    return true;
}

// The binary search misses entries silently when the order breaks.
static_assert(file_ext_sorted(), "FILE_EXT_ARR must be in strict strcmp order");

const char* const TXT_ENCODING_ARR[] = {
    nullptr,
    "utf-8",
    "utf-16",
    "utf-16be",
};

const char* const TXT_ENCODING_LABELS[] = {
    "TXT_ENCODING_ANSI",
    "TXT_ENCODING_UTF8",
    "TXT_ENCODING_UTF16LE",
    "TXT_ENCODING_UTF16BE",
};

static_assert(sizeof(TXT_ENCODING_ARR) / sizeof(*TXT_ENCODING_ARR) == TXT_ENCODING_LENGTH,
              "one charset per encoding");
static_assert(sizeof(TXT_ENCODING_LABELS) / sizeof(*TXT_ENCODING_LABELS) == TXT_ENCODING_LENGTH,
              "one label per encoding");

uint32_t get_http_content_type(const char* extension) {
    if (extension == nullptr) {
        return HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM;
    }
    size_t i = g_bin_search_string(FILE_EXT_ARR, FILE_EXT_LENGTH, extension);
    if (i == (size_t) -1) {
        return HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM;
    }
    return FILE_EXT_MAP_ARR[i];
}
