#include "update/Attempts.h"

#include <string>

#include "services/Errors.h"

namespace launcher {

WideView SourceOfAttempt(const TransferSources& sources, int attempt) {
    return !sources.mirror.empty() && attempt < AttemptsPerTransfer - 1 ? sources.mirror : sources.base;
}

void WithRetries(const TransferSources& sources, const std::function<void(WideView source)>& attempt) {
    std::string message;
    bool unreachable = false;
    for (int i = 0; i < AttemptsPerTransfer; ++i) {
        if (Stopping()) throw Cancelled();
        try {
            attempt(SourceOfAttempt(sources, i));
            return;
        } catch (const Cancelled&) {
            throw;
        } catch (const HttpError& e) {
            message = e.what();
            unreachable = e.unreachable;
        } catch (const std::exception& e) {
            // The server answered this time: an earlier attempt's "does not answer" no longer holds.
            message = e.what();
            unreachable = false;
        }
    }
    if (Stopping()) throw Cancelled();
    throw HttpError(message, unreachable, 0);
}

}  // namespace launcher
