// The script the customer-service window runs in the chat page after each
// load: the chat's banner becomes the window's drag area, its corners go
// square, its own close button is hidden and a minimise and a close button
// of ours call back into the launcher ("min_page", "close_page").
#ifndef LAUNCHER_UI_CUSTOM_SERVICE_SCRIPT_H_
#define LAUNCHER_UI_CUSTOM_SERVICE_SCRIPT_H_

// Runs once per document, whenever it is run; a document without a
// "container" element is left as it is.
const char* CustomServiceScript();

#endif  // LAUNCHER_UI_CUSTOM_SERVICE_SCRIPT_H_
