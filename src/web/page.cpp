/*
 * Forwards each call to the page's Daybreak object, text decoded from UTF-8; page_read_key
 * suspends the show until waitKey calls wake, whose argument becomes the result.
 */
#include "web/page.h"

#include <emscripten.h>

EM_JS(void, page_say, (const char* text), { Daybreak.say(UTF8ToString(text)); });
EM_JS(void, page_clear, (), { Daybreak.clear(); });
EM_JS(int, page_read_key, (),
      { return Asyncify.handleSleep(function(wake) { Daybreak.waitKey(wake); }); });
EM_JS(bool, page_key_waiting, (), { return Daybreak.keyWaiting(); });
EM_JS(void, page_show_picture, (bool picture), { Daybreak.showPicture(picture); });
EM_JS(void, page_state, (const char* state), { Daybreak.setState(UTF8ToString(state)); });
