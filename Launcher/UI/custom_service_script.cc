/*
 * Holds the page script the customer-service window injects into the chat page and hands it out as
 * one constant string. The script marks the window once adapted. It stops early, without setting
 * that mark, when the page has no "container" element or no body, so a later run on the same
 * document can still adapt it. It finds elements by part of their class name among the container's
 * divs and turns the banner into a drag area through its style attribute, appending a ';' first
 * when the old text lacks one. It squares the content's corners, adds fixed minimise and close
 * buttons, and polls every 50 ms until the chat's own close button appears, then hides it.
 */
#include "Launcher/UI/custom_service_script.h"

namespace {

// The chat provider's class names carry build suffixes ("banner__3xk1"),
// so parts of them are matched. The engine reads drag areas from the style
// attribute's text (its CSS parser does not keep "-webkit-app-region"), so
// the declarations are written into the attribute itself.
constexpr char kScript[] = R"JS((function () {
  if (window.__jrnChatAdapted) return;
  var container = document.getElementById('container');
  if (!container || !document.body) return;
  window.__jrnChatAdapted = true;

  function firstDiv(part) {
    var root = document.getElementById('container');
    if (!root) return null;
    var divs = root.getElementsByTagName('div');
    for (var i = 0; i < divs.length; i++) {
      var name = divs[i].className;
      if (typeof name === 'string' && name.indexOf(part) >= 0) return divs[i];
    }
    return null;
  }
  function addStyle(element, text) {
    var old = element.getAttribute('style') || '';
    if (old && !/;\s*$/.test(old)) old += ';';
    element.setAttribute('style', old + text);
  }
  function notify(name) {
    if (window.KemoApp && window.KemoApp.JSNotifyCppFunc) window.KemoApp.JSNotifyCppFunc(name);
  }

  var banner = firstDiv('banner__');
  if (banner) addStyle(banner, '-webkit-app-region: drag;');
  var content = firstDiv('pc-content__');
  if (content) content.style.borderRadius = '0px';

  var icon = function (id, label, margin, path) {
    // The page's own rules for links must not move or wrap the buttons.
    return '<a class="notDrag" style="display:inline; margin:0; padding:0; border:0; ' +
        'float:none; position:static">' + '<span id="' + id + '" role="img" aria-label="' + label +
        '" class="anticon anticon-' + label + '" style="color:#FFF; margin-right:' + margin +
        'px; cursor:pointer"><svg viewBox="64 64 896 896" focusable="false" data-icon="' +
        label + '" width="1em" height="1em" fill="currentColor" aria-hidden="true">' +
        '<path d="' + path + '"></path></svg></span></a>';
  };
  var buttons = document.createElement('div');
  buttons.setAttribute('style', 'position: absolute; right: 0px; top: 10px; width: 60px; ' +
      'height: 50px; z-index: 2147483647; white-space: nowrap; font-size: 16px; ' +
      'line-height: normal; text-align: left; -webkit-app-region: no-drag;');
  buttons.innerHTML =
      icon('min_btn', 'minus', 12, 'M872 474H152c-4.4 0-8 3.6-8 8v60c0 4.4 3.6 8 8 8h720' +
           'c4.4 0 8-3.6 8-8v-60c0-4.4-3.6-8-8-8z') +
      icon('close_btn', 'close', 10, 'M563.8 512l262.5-312.9c4.4-5.2.7-13.1-6.1-13.1h-79.8' +
           'c-4.7 0-9.2 2.1-12.3 5.7L511.6 449.8 295.1 191.7c-3-3.6-7.5-5.7-12.3-5.7H203' +
           'c-6.8 0-10.5 7.9-6.1 13.1L459.4 512 196.9 824.9A7.95 7.95 0 00203 838h79.8' +
           'c4.7 0 9.2-2.1 12.3-5.7l216.5-258.1 216.5 258.1c3 3.6 7.5 5.7 12.3 5.7h79.8' +
           'c6.8 0 10.5-7.9 6.1-13.1L563.8 512z');
  document.body.appendChild(buttons);
  buttons.querySelector('#min_btn').addEventListener('click', function () { notify('min_page'); });
  buttons.querySelector('#close_btn').addEventListener('click', function () { notify('close_page'); });

  // The chat adds its own close button a little after the load.
  var timer = setInterval(function () {
    var close = firstDiv('close__');
    if (!close) return;
    close.style.display = 'none';
    clearInterval(timer);
  }, 50);
})();
)JS";

}  // namespace

// Returns the same static text on every call. The added buttons reach the launcher only when the
// page exposes window.KemoApp.JSNotifyCppFunc; elsewhere clicking them does nothing.
const char* CustomServiceScript() { return kScript; }
