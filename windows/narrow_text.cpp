#include "platform/narrow_text.h"

namespace banslip {

NarrowTextAsUtf8::NarrowTextAsUtf8() = default;
NarrowTextAsUtf8::~NarrowTextAsUtf8() = default;

}  // namespace banslip
