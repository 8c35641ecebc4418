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

// Extension and type stay side by side on one row; both tables are cut from
// this list, so they cannot drift apart. Rows must stay in strcmp order, which
// the static_assert below enforces at compile time.
#define G_FILE_EXT_ROWS(G_EXT)                                                                       \
    G_EXT("001", HTTP_CONTENT_TYPE_APPLICATION_X_7Z_COMPRESSED)                                      \
    G_EXT("7z", HTTP_CONTENT_TYPE_APPLICATION_X_7Z_COMPRESSED)                                       \
    G_EXT("aac", HTTP_CONTENT_TYPE_AUDIO_AAC)                                                        \
    G_EXT("ai", HTTP_CONTENT_TYPE_APPLICATION_POSTSCRIPT)                                            \
    G_EXT("aif", HTTP_CONTENT_TYPE_AUDIO_X_AIFF)                                                     \
    G_EXT("aifc", HTTP_CONTENT_TYPE_AUDIO_AIFF)                                                      \
    G_EXT("aiff", HTTP_CONTENT_TYPE_AUDIO_AIFF)                                                      \
    G_EXT("ani", HTTP_CONTENT_TYPE_APPLICATION_X_NAVI_ANIMATION)                                     \
    G_EXT("apng", HTTP_CONTENT_TYPE_IMAGE_APNG)                                                      \
    G_EXT("application", HTTP_CONTENT_TYPE_APPLICATION_X_MS_APPLICATION)                             \
    G_EXT("asf", HTTP_CONTENT_TYPE_VIDEO_X_MS_ASF)                                                   \
    G_EXT("asm", HTTP_CONTENT_TYPE_TEXT_PLAIN)                                                       \
    G_EXT("asp", HTTP_CONTENT_TYPE_TEXT_ASP)                                                         \
    G_EXT("asr", HTTP_CONTENT_TYPE_VIDEO_X_MS_ASF)                                                   \
    G_EXT("asx", HTTP_CONTENT_TYPE_VIDEO_X_MS_ASF)                                                   \
    G_EXT("au", HTTP_CONTENT_TYPE_AUDIO_BASIC)                                                       \
    G_EXT("avi", HTTP_CONTENT_TYPE_VIDEO_AVI)                                                        \
    G_EXT("avif", HTTP_CONTENT_TYPE_IMAGE_AVIF)                                                      \
    G_EXT("avifs", HTTP_CONTENT_TYPE_IMAGE_AVIFS)                                                    \
    G_EXT("avs", HTTP_CONTENT_TYPE_VIDEO_AVS_VIDEO)                                                  \
    G_EXT("bat", HTTP_CONTENT_TYPE_TEXT_PLAIN)                                                       \
    G_EXT("bin", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM)                                         \
    G_EXT("bmp", HTTP_CONTENT_TYPE_IMAGE_BMP)                                                        \
    G_EXT("book", HTTP_CONTENT_TYPE_APPLICATION_BOOK)                                                \
    G_EXT("bz", HTTP_CONTENT_TYPE_APPLICATION_X_BZIP)                                                \
    G_EXT("bz2", HTTP_CONTENT_TYPE_APPLICATION_X_BZIP2)                                              \
    G_EXT("c", HTTP_CONTENT_TYPE_TEXT_PLAIN)                                                         \
    G_EXT("c++", HTTP_CONTENT_TYPE_TEXT_PLAIN)                                                       \
    G_EXT("cab", HTTP_CONTENT_TYPE_APPLICATION_VND_MS_CAB_COMPRESSED)                                \
    G_EXT("calx", HTTP_CONTENT_TYPE_APPLICATION_VND_MS_OFFICE_CALX)                                  \
    G_EXT("cat", HTTP_CONTENT_TYPE_APPLICATION_VND_MS_PKI_SECCAT)                                    \
    G_EXT("cc", HTTP_CONTENT_TYPE_TEXT_PLAIN)                                                        \
    G_EXT("cer", HTTP_CONTENT_TYPE_APPLICATION_X_X509_CA_CERT)                                       \
    G_EXT("chat", HTTP_CONTENT_TYPE_APPLICATION_X_CHAT)                                              \
    G_EXT("chm", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM)                                         \
    G_EXT("class", HTTP_CONTENT_TYPE_APPLICATION_X_JAVA_APPLET)                                      \
    G_EXT("cmd", HTTP_CONTENT_TYPE_TEXT_PLAIN)                                                       \
    G_EXT("com", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM)                                         \
    G_EXT("conf", HTTP_CONTENT_TYPE_TEXT_XML)                                                        \
    G_EXT("config", HTTP_CONTENT_TYPE_TEXT_XML)                                                      \
    G_EXT("cpp", HTTP_CONTENT_TYPE_TEXT_PLAIN)                                                       \
    G_EXT("crl", HTTP_CONTENT_TYPE_APPLICATION_PKIX_CRL)                                             \
    G_EXT("crt", HTTP_CONTENT_TYPE_APPLICATION_X_X509_CA_CERT)                                       \
    G_EXT("csh", HTTP_CONTENT_TYPE_APPLICATION_X_CSH)                                                \
    G_EXT("css", HTTP_CONTENT_TYPE_TEXT_CSS)                                                         \
    G_EXT("csv", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM)                                         \
    G_EXT("cur", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM)                                         \
    G_EXT("def", HTTP_CONTENT_TYPE_TEXT_PLAIN)                                                       \
    G_EXT("deploy", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM)                                      \
    G_EXT("der", HTTP_CONTENT_TYPE_APPLICATION_X_X509_CA_CERT)                                       \
    G_EXT("dib", HTTP_CONTENT_TYPE_IMAGE_BMP)                                                        \
    G_EXT("dll", HTTP_CONTENT_TYPE_APPLICATION_X_MSDOWNLOAD)                                         \
    G_EXT("doc", HTTP_CONTENT_TYPE_APPLICATION_MS_WORD)                                              \
    G_EXT(                                                                                           \
        "docx",                                                                                      \
        HTTP_CONTENT_TYPE_APPLICATION_VND_OPENXMLFORMATS_OFFICEDOCUMENT_WORDPROCESSINGML_DOCUMENT)   \
    G_EXT("dot", HTTP_CONTENT_TYPE_APPLICATION_MS_WORD)                                              \
    G_EXT("dsp", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM)                                         \
    G_EXT("dtd", HTTP_CONTENT_TYPE_TEXT_XML)                                                         \
    G_EXT("dump", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM)                                        \
    G_EXT("eml", HTTP_CONTENT_TYPE_MESSAGE_RFC822)                                                   \
    G_EXT("eps", HTTP_CONTENT_TYPE_APPLICATION_POSTSCRIPT)                                           \
    G_EXT("epub", HTTP_CONTENT_TYPE_APPLICATION_EPUB_ZIP)                                            \
    G_EXT("exe", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM)                                         \
    G_EXT("f", HTTP_CONTENT_TYPE_TEXT_X_FORTRAN)                                                     \
    G_EXT("f77", HTTP_CONTENT_TYPE_TEXT_X_FORTRAN)                                                   \
    G_EXT("f90", HTTP_CONTENT_TYPE_TEXT_X_FORTRAN)                                                   \
    G_EXT("fla", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM)                                         \
    G_EXT("flv", HTTP_CONTENT_TYPE_VIDEO_X_FLV)                                                      \
    G_EXT("gif", HTTP_CONTENT_TYPE_IMAGE_GIF)                                                        \
    G_EXT("gtar", HTTP_CONTENT_TYPE_APPLICATION_X_GTAR)                                              \
    G_EXT("gz", HTTP_CONTENT_TYPE_APPLICATION_X_GZIP)                                                \
    G_EXT("h", HTTP_CONTENT_TYPE_TEXT_PLAIN)                                                         \
    G_EXT("heic", HTTP_CONTENT_TYPE_IMAGE_HEIC)                                                      \
    G_EXT("heics", HTTP_CONTENT_TYPE_IMAGE_HEICS)                                                    \
    G_EXT("heif", HTTP_CONTENT_TYPE_IMAGE_HEIF)                                                      \
    G_EXT("heifs", HTTP_CONTENT_TYPE_IMAGE_HEIFS)                                                    \
    G_EXT("hh", HTTP_CONTENT_TYPE_TEXT_PLAIN)                                                        \
    G_EXT("hlp", HTTP_CONTENT_TYPE_APPLICATION_WINHLP)                                               \
    G_EXT("hta", HTTP_CONTENT_TYPE_APPLICATION_HTA)                                                  \
    G_EXT("htm", HTTP_CONTENT_TYPE_TEXT_HTML)                                                        \
    G_EXT("html", HTTP_CONTENT_TYPE_TEXT_HTML)                                                       \
    G_EXT("ico", HTTP_CONTENT_TYPE_IMAGE_X_ICON)                                                     \
    G_EXT("ima", HTTP_CONTENT_TYPE_APPLICATION_X_IMA)                                                \
    G_EXT("img", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM)                                         \
    G_EXT("indd", HTTP_CONTENT_TYPE_APPLICATION_X_INDESIGN)                                          \
    G_EXT("inf", HTTP_CONTENT_TYPE_TEXT_PLAIN)                                                       \
    G_EXT("ini", HTTP_CONTENT_TYPE_TEXT_PLAIN)                                                       \
    G_EXT("iso", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM)                                         \
    G_EXT("jar", HTTP_CONTENT_TYPE_APPLICATION_JAVA_ARCHIVE)                                         \
    G_EXT("java", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM)                                        \
    G_EXT("jpe", HTTP_CONTENT_TYPE_IMAGE_JPEG)                                                       \
    G_EXT("jpeg", HTTP_CONTENT_TYPE_IMAGE_JPEG)                                                      \
    G_EXT("jpg", HTTP_CONTENT_TYPE_IMAGE_JPEG)                                                       \
    G_EXT("js", HTTP_CONTENT_TYPE_APPLICATION_JAVASCRIPT)                                            \
    G_EXT("json", HTTP_CONTENT_TYPE_APPLICATION_JSON)                                                \
    G_EXT("jsx", HTTP_CONTENT_TYPE_TEXT_JSCRIPT)                                                     \
    G_EXT("lnk", HTTP_CONTENT_TYPE_APPLICATION_X_MS_SHORTCUT)                                        \
    G_EXT("log", HTTP_CONTENT_TYPE_TEXT_PLAIN)                                                       \
    G_EXT("m", HTTP_CONTENT_TYPE_TEXT_PLAIN)                                                         \
    G_EXT("m1v", HTTP_CONTENT_TYPE_VIDEO_MPEG)                                                       \
    G_EXT("m2ts", HTTP_CONTENT_TYPE_VIDEO_VND_DLNA_MPEG_TTS)                                         \
    G_EXT("m3u", HTTP_CONTENT_TYPE_AUDIO_X_MPEGURL)                                                  \
    G_EXT("m4a", HTTP_CONTENT_TYPE_AUDIO_MP4)                                                        \
    G_EXT("m4r", HTTP_CONTENT_TYPE_AUDIO_X_M4R)                                                      \
    G_EXT("m4v", HTTP_CONTENT_TYPE_VIDEO_MP4)                                                        \
    G_EXT("manifest", HTTP_CONTENT_TYPE_TEXT_XML)                                                    \
    G_EXT("map", HTTP_CONTENT_TYPE_TEXT_PLAIN)                                                       \
    G_EXT("mht", HTTP_CONTENT_TYPE_MESSAGE_RFC822)                                                   \
    G_EXT("mhtml", HTTP_CONTENT_TYPE_MESSAGE_RFC822)                                                 \
    G_EXT("mid", HTTP_CONTENT_TYPE_AUDIO_MID)                                                        \
    G_EXT("midi", HTTP_CONTENT_TYPE_AUDIO_MID)                                                       \
    G_EXT("mkv", HTTP_CONTENT_TYPE_VIDEO_X_MATROSKA)                                                 \
    G_EXT("mov", HTTP_CONTENT_TYPE_VIDEO_QUICKTIME)                                                  \
    G_EXT("movie", HTTP_CONTENT_TYPE_VIDEO_X_SGI_MOVIE)                                              \
    G_EXT("mp2", HTTP_CONTENT_TYPE_VIDEO_MPEG)                                                       \
    G_EXT("mp3", HTTP_CONTENT_TYPE_AUDIO_MPEG)                                                       \
    G_EXT("mp4", HTTP_CONTENT_TYPE_VIDEO_MP4)                                                        \
    G_EXT("mp4v", HTTP_CONTENT_TYPE_VIDEO_MP4)                                                       \
    G_EXT("mpa", HTTP_CONTENT_TYPE_AUDIO_MPEG)                                                       \
    G_EXT("mpe", HTTP_CONTENT_TYPE_VIDEO_MPEG)                                                       \
    G_EXT("mpeg", HTTP_CONTENT_TYPE_VIDEO_MPEG)                                                      \
    G_EXT("mpg", HTTP_CONTENT_TYPE_VIDEO_MPEG)                                                       \
    G_EXT("mpv2", HTTP_CONTENT_TYPE_VIDEO_MPEG)                                                      \
    G_EXT("msi", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM)                                         \
    G_EXT("nsc", HTTP_CONTENT_TYPE_VIDEO_X_MS_ASF)                                                   \
    G_EXT("nws", HTTP_CONTENT_TYPE_MESSAGE_RFC822)                                                   \
    G_EXT("o", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM)                                           \
    G_EXT("oga", HTTP_CONTENT_TYPE_AUDIO_OGG)                                                        \
    G_EXT("ogg", HTTP_CONTENT_TYPE_AUDIO_OGG)                                                        \
    G_EXT("ogm", HTTP_CONTENT_TYPE_VIDEO_OGG)                                                        \
    G_EXT("ogv", HTTP_CONTENT_TYPE_VIDEO_OGG)                                                        \
    G_EXT("one", HTTP_CONTENT_TYPE_APPLICATION_ONENOTE)                                              \
    G_EXT("otf", HTTP_CONTENT_TYPE_FONT_OTF)                                                         \
    G_EXT("p", HTTP_CONTENT_TYPE_TEXT_PASCAL)                                                        \
    G_EXT("pas", HTTP_CONTENT_TYPE_TEXT_PASCAL)                                                      \
    G_EXT("pdf", HTTP_CONTENT_TYPE_APPLICATION_PDF)                                                  \
    G_EXT("pem", HTTP_CONTENT_TYPE_APPLICATION_X_PEM_FILE)                                           \
    G_EXT("png", HTTP_CONTENT_TYPE_IMAGE_PNG)                                                        \
    G_EXT("pnz", HTTP_CONTENT_TYPE_IMAGE_PNG)                                                        \
    G_EXT("pps", HTTP_CONTENT_TYPE_APPLICATION_VND_MS_POWERPOINT)                                    \
    G_EXT(                                                                                           \
        "ppsx",                                                                                      \
        HTTP_CONTENT_TYPE_APPLICATION_VND_OPENXMLFORMATS_OFFICEDOCUMENT_PRESENTATIONML_SLIDESHOW)    \
    G_EXT("ppt", HTTP_CONTENT_TYPE_APPLICATION_VND_MS_POWERPOINT)                                    \
    G_EXT(                                                                                           \
        "pptx",                                                                                      \
        HTTP_CONTENT_TYPE_APPLICATION_VND_OPENXMLFORMATS_OFFICEDOCUMENT_PRESENTATIONML_PRESENTATION) \
    G_EXT("ps", HTTP_CONTENT_TYPE_APPLICATION_POSTSCRIPT)                                            \
    G_EXT("psd", HTTP_CONTENT_TYPE_IMAGE_PSD)                                                        \
    G_EXT("py", HTTP_CONTENT_TYPE_TEXT_X_SCRIPT_PYTHON)                                              \
    G_EXT("ra", HTTP_CONTENT_TYPE_AUDIO_VND_RN_REALAUDIO)                                            \
    G_EXT("ram", HTTP_CONTENT_TYPE_AUDIO_VND_RN_REALAUDIO)                                           \
    G_EXT("rar", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM)                                         \
    G_EXT("raw", HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM)                                         \
    G_EXT("rc", HTTP_CONTENT_TYPE_TEXT_PLAIN)                                                        \
    G_EXT("rm", HTTP_CONTENT_TYPE_APPLICATION_VND_RN_REALMEDIA)                                      \
    G_EXT("rmi", HTTP_CONTENT_TYPE_AUDIO_MID)                                                        \
    G_EXT("rtf", HTTP_CONTENT_TYPE_APPLICATION_RTF)                                                  \
    G_EXT("rv", HTTP_CONTENT_TYPE_VIDEO_VND_RN_REALVIDEO)                                            \
    G_EXT("sh", HTTP_CONTENT_TYPE_APPLICATION_X_SH)                                                  \
    G_EXT("snd", HTTP_CONTENT_TYPE_AUDIO_BASIC)                                                      \
    G_EXT("spx", HTTP_CONTENT_TYPE_AUDIO_OGG)                                                        \
    G_EXT("svg", HTTP_CONTENT_TYPE_IMAGE_SVG_XML)                                                    \
    G_EXT("svgz", HTTP_CONTENT_TYPE_IMAGE_SVG_XML)                                                   \
    G_EXT("swf", HTTP_CONTENT_TYPE_APPLICATION_X_SHOCKWAVE_FLASH)                                    \
    G_EXT("talk", HTTP_CONTENT_TYPE_TEXT_X_SPEECH)                                                   \
    G_EXT("tar", HTTP_CONTENT_TYPE_APPLICATION_X_TAR)                                                \
    G_EXT("tcl", HTTP_CONTENT_TYPE_APPLICATION_X_TCL)                                                \
    G_EXT("tex", HTTP_CONTENT_TYPE_APPLICATION_X_TEX)                                                \
    G_EXT("tgz", HTTP_CONTENT_TYPE_APPLICATION_X_COMPRESSED)                                         \
    G_EXT("tiff", HTTP_CONTENT_TYPE_IMAGE_TIFF)                                                      \
    G_EXT("ts", HTTP_CONTENT_TYPE_VIDEO_VND_DLNA_MPEG_TTS)                                           \
    G_EXT("ttf", HTTP_CONTENT_TYPE_FONT_TTF)                                                         \
    G_EXT("txt", HTTP_CONTENT_TYPE_TEXT_PLAIN)                                                       \
    G_EXT("url", HTTP_CONTENT_TYPE_TEXT_X_URL)                                                       \
    G_EXT("vbs", HTTP_CONTENT_TYPE_TEXT_VBSCRIPT)                                                    \
    G_EXT("vml", HTTP_CONTENT_TYPE_TEXT_XML)                                                         \
    G_EXT("vsd", HTTP_CONTENT_TYPE_APPLICATION_VND_VISIO)                                            \
    G_EXT("vsx", HTTP_CONTENT_TYPE_APPLICATION_VND_VISIO)                                            \
    G_EXT("wav", HTTP_CONTENT_TYPE_AUDIO_WAV)                                                        \
    G_EXT("webm", HTTP_CONTENT_TYPE_VIDEO_WEBM)                                                      \
    G_EXT("webp", HTTP_CONTENT_TYPE_IMAGE_WEBP)                                                      \
    G_EXT("wma", HTTP_CONTENT_TYPE_AUDIO_X_MS_WMA)                                                   \
    G_EXT("wmv", HTTP_CONTENT_TYPE_VIDEO_X_MS_WMV)                                                   \
    G_EXT("woff", HTTP_CONTENT_TYPE_FONT_WOFF)                                                       \
    G_EXT("woff2", HTTP_CONTENT_TYPE_FONT_WOFF2)                                                     \
    G_EXT("wri", HTTP_CONTENT_TYPE_APPLICATION_X_MSWRITE)                                            \
    G_EXT("xls", HTTP_CONTENT_TYPE_APPLICATION_VND_MS_EXCEL)                                         \
    G_EXT("xml", HTTP_CONTENT_TYPE_TEXT_XML)                                                         \
    G_EXT("z", HTTP_CONTENT_TYPE_APPLICATION_X_COMPRESS)                                             \
    G_EXT("zip", HTTP_CONTENT_TYPE_APPLICATION_X_ZIP_COMPRESSED)

#define G_EXT_NAME(ext, type) ext,
#define G_EXT_TYPE(ext, type) type,

constexpr const char* const FILE_EXT_ARR[] = {G_FILE_EXT_ROWS(G_EXT_NAME)};
constexpr const uint32_t FILE_EXT_MAP_ARR[] = {G_FILE_EXT_ROWS(G_EXT_TYPE)};

#undef G_EXT_NAME
#undef G_EXT_TYPE
#undef G_FILE_EXT_ROWS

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
