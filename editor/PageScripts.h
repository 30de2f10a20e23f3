#pragma once

// The two scripts injected into the page while it is new. Each tests for what it
// touches first, so arriving before the page is ready does no harm.
namespace PageScripts
{

/** Points the page's onParam hook at the native "kdparam" event, stops the page
    from opening windows of its own, and sends one "__warmup__" event. */
inline constexpr const char* kHook
    = "if(window.KD){window.KD.onParam=function(b,v){window.__JUCE__.backend.emitEvent('kdparam',{bind:b,value:v});};}"
      "window.open=function(){return null;};"
      "if(window.__JUCE__&&window.__JUCE__.backend)window.__JUCE__.backend.emitEvent('kdparam',{bind:'__warmup__',value:0});";

/** Pins the panel to the window's corner at full size, without margins, scroll
    bars or focus outlines, and drops the page's demo-only element. It sets no
    backdrop: it also lands on the blank document the web view shows while the
    page loads, which keeps the web view's own colour, the skin's surface. */
inline constexpr const char* kStyle
    = "if(!document.getElementById('kd-embedfix')){var st=document.createElement('style');st.id='kd-embedfix';"
      "st.textContent='html,body{margin:0!important;padding:0!important;overflow:hidden!important;}"
      "::-webkit-scrollbar{width:0!important;height:0!important;display:none!important;}:focus{outline:none!important;}"
      "#pl-root{position:fixed!important;left:0!important;top:0!important;width:100%!important;height:100%!important;"
      "margin:0!important;transform:none!important;border-radius:0!important;box-shadow:none!important;clip-path:none!important;}';"
      "(document.head||document.documentElement).appendChild(st);}"
      "var dr=document.querySelector('[data-demo-only]');if(dr)dr.remove();";

/** Has the page report the event "__ready__" once it has installed KD: sent until
    it does, because the page installs KD some time after its document has loaded,
    longer on a slow machine than the loading stretch lasts. */
inline constexpr const char* kReadyProbe = "if(window.KD&&KD.setParam&&window.__JUCE__&&window.__JUCE__.backend)"
                                           "window.__JUCE__.backend.emitEvent('kdparam',{bind:'__ready__',value:0});";

/** Ends a full push: drops the first style the document was served with, which
    keeps the page hidden (showing the skin's surface) until it has the plug-in's
    values, so that neither the page's own defaults nor its default skin show. */
inline constexpr const char* kUnveil = "var kf=document.getElementById('kd-first');if(kf)kf.remove();";

/** Wraps value fragments so that they run only once the page has installed KD. */
inline constexpr const char* kBatchOpen = "if(window.KD&&KD.setParam){";
inline constexpr const char* kBatchClose = "}";

inline constexpr const char* kTempoOpen = "if(window.KD&&KD.setBpm)KD.setBpm(";
inline constexpr const char* kTempoClose = ");";

} // namespace PageScripts
