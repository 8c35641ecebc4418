// The page that error responses and the about page share. about_html_a
// stops inside the message cell (class st_err): whatever is written next is
// the page's message, and about_html_b closes the document after it.
#include "http/g_http_blink.h"
#include "http/g_http_responce.h"

// Adjacent literals join into one string at compile time, so no commas stand between them and
// G_HTTP_BLINK_ID must expand to a string literal. The style the script writes comes after the
// first style element, so its body{padding:0} wins over padding:48px 8px at equal specificity.
// Each colspan of 4 matches the four button cells in about_html_b.
const char g_http_responce::about_html_a[] =
    "<!DOCTYPE html><html><head><title>quorvalen</title>"
    "<style type=\"text/css\">"
    "a{color:#1f5fbf;text-decoration:none}"
    "a:hover{text-decoration:underline}"
    "body{margin:0;padding:48px 8px;background:#fff;color:#222;"
    "font-family:Verdana,Arial,sans-serif;font-size:14px}"
    "table{margin-left:auto;margin-right:auto;border-collapse:collapse;"
    "font-family:Verdana,Arial,sans-serif;font-size:14px}"
    "button{min-width:84px;margin:0 4px;padding:4px 10px;font-size:14px;cursor:pointer}"
    ".st_center{text-align:center}"
    ".st_quorvalen{font-size:22px;color:#333}"
    ".st_err{padding:16px 8px;font-size:18px;color:#a01c1c}"
    "</style>"
    // Phones get the table in the middle of the screen.
    "<script type=\"text/javascript\">"
    "if(navigator.userAgent.toUpperCase().indexOf(\"MOBILE\")>=0){"
    "document.write('<style type=\"text/css\">body{padding:0}"
    "table{position:absolute;top:50%;left:50%;transform:translate(-50%,-50%)}</style>');}"
    "</script>"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />"
    "</head><body><table cellpadding=\"0\" cellspacing=\"0\">"
    "<tr class=\"st_center\"><td colspan=\"4\">"
    "<b id=\"" G_HTTP_BLINK_ID
    "\" class=\"st_quorvalen\">quor"
    "<span style=\"position:relative;top:-4px\">valen</span></b> web server<br />"
    "Copyright &copy; <a href=\"/quorvalen\">the g_quorvalen authors</a><br />"
    "<a href=\"/quorvalen\">/quorvalen</a>"
    "</td></tr>"
    "<tr><td colspan=\"4\">&nbsp;</td></tr>"
    "<tr class=\"st_center\"><td colspan=\"4\" class=\"st_err\">";

// sizeof counts the closing NUL, hence the minus one: "abc" would give 4 - 1 = 3. This holds only
// while about_html_a is an array; for a pointer, sizeof would give the pointer's own size.
const size_t g_http_responce::about_html_length_a = sizeof(about_html_a) - 1;

// Up resolves against the page's address: /a/b/c and /a/b/ both lead to /a/. G_HTTP_BLINK_SCRIPT
// follows the table, so the element with G_HTTP_BLINK_ID is already parsed by then.
const char g_http_responce::about_html_b[] =
    "</td></tr>"
    "<tr><td colspan=\"4\">&nbsp;</td></tr>"
    "<tr class=\"st_center\">"
    "<td><button type=\"button\" onclick=\"history.back()\">Back</button></td>"
    "<td><button type=\"button\" onclick=\"location.reload(true)\">Refresh</button></td>"
    "<td><button type=\"button\" onclick=\"location.href='../'\">Up</button></td>"
    "<td><button type=\"button\" onclick=\"location.href='/'\">Home</button></td>"
    "</tr></table>" G_HTTP_BLINK_SCRIPT "</body></html>";

const size_t g_http_responce::about_html_length_b = sizeof(about_html_b) - 1;

// Complete in itself: unlike the HTML pair it leaves no gap for a message.
const char g_http_responce::about_txt[] =
    "quorvalen web server\r\n"
    "Copyright (c) the g_quorvalen authors\r\n"
    "/quorvalen\r\n"
    "\r\n";

// Includes the last CR LF, two bytes, but not the NUL.
const size_t g_http_responce::about_txt_length = sizeof(about_txt) - 1;
