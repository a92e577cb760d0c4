#include "launch/Failure.h"

#include "services/Errors.h"
#include "services/Text.h"

namespace launcher {

WideString DescribeFailure(const std::exception& failure) {
    if (const auto* http = dynamic_cast<const HttpError*>(&failure)) {
        if (http->unreachable) {
            return Tr(u"the server does not answer. Check the address and your Internet connection.",
                      u"máy chủ không trả lời. Kiểm tra địa chỉ máy chủ và kết nối Internet.");
        }
        if (http->status == 404) {
            return Tr(u"the server has no game files at this address.",
                      u"máy chủ không có dữ liệu game ở địa chỉ này.");
        }
    }
    return ToWide(failure.what());
}

}  // namespace launcher
