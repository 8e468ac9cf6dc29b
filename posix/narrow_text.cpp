/*
 * Switches the calling thread's character handling to a UTF-8 locale while the object lives, then
 * puts the previous locale back.
 */
#include "platform/narrow_text.h"

#include <locale.h>

namespace banslip {

NarrowTextAsUtf8::NarrowTextAsUtf8() {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) {
    utf8 = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
  }
  if (utf8 == static_cast<locale_t>(nullptr)) return;
  own_ = utf8;
  previous_ = uselocale(utf8);
}

NarrowTextAsUtf8::~NarrowTextAsUtf8() {
  if (own_ == nullptr) return;
  // The thread has to leave the locale before it is freed.
  uselocale(static_cast<locale_t>(previous_));
  freelocale(static_cast<locale_t>(own_));
}

}  // namespace banslip
