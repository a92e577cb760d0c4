/*
 * Picks a failure's two-language text by its dynamic type, trying HttpError first, then
 * ShownError, and falling back to the exception's own message.
 */
#include "launch/Failure.h"

#include "services/Errors.h"
#include "services/Text.h"

namespace launcher {

TextPair DescribeFailure(const std::exception& failure) {
    if (const auto* http = dynamic_cast<const HttpError*>(&failure)) {
        if (http->unreachable) {
            return {u"the server does not answer. Check the address and your Internet connection.",
                    u"máy chủ không trả lời. Kiểm tra địa chỉ máy chủ và kết nối Internet."};
        }
        // Other statuses, such as 500, get no fixed text here and fall through to the checks
        // below.
        if (http->status == 404) {
            return {u"the server has no game files at this address.",
                    u"máy chủ không có dữ liệu game ở địa chỉ này."};
        }
    }
    if (const auto* shown = dynamic_cast<const ShownError*>(&failure)) return shown->text;
    return Untranslated(ToWide(failure.what()));
}

}  // namespace launcher
