/*
 * Resets an answer before filling in an error, so no earlier header or file survives.
 */
#include "ze-devserver/Exchange.h"

namespace launcher::dev {

void SetError(Response& response, int status, const char* text) {
    response = Response{};
    response.status = status;
    response.body = std::to_string(status) + " " + text + "\n";
}

}  // namespace launcher::dev
