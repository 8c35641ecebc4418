// The blinking name of the server's own pages (the listing's footer link,
// the title of the error and about page): the element with id
// G_HTTP_BLINK_ID turns DarkViolet for half a second, two seconds after the
// page loaded and then every ten seconds, but only while it can be seen.
// Old browsers that know attachEvent alone get addEventListener in its
// terms.
//
// Literals, not arrays: each page joins them into its own constant text at
// compile time.
#pragma once

#define G_HTTP_BLINK_ID "quorvalen"

#define G_HTTP_BLINK_SCRIPT                                                          \
    "<script type=\"text/javascript\">"                                              \
    "if(!window.addEventListener&&window.attachEvent){"                              \
    "window.addEventListener=function(t,f){window.attachEvent(\"on\"+t,f);};}"       \
    "function g_blink(){var e=document.getElementById(\"" G_HTTP_BLINK_ID            \
    "\");if(!e)return;"                                                              \
    "var h=window.innerHeight||document.documentElement.clientHeight;"               \
    "var r=e.getBoundingClientRect();if(r.bottom<0||r.top>h)return;"                 \
    "e.style.color=\"DarkViolet\";setTimeout(function(){e.style.color=\"\";},500);}" \
    "window.addEventListener(\"load\",function(){"                                   \
    "setTimeout(function(){g_blink();setInterval(g_blink,10000);},2000);});"         \
    "</script>"
