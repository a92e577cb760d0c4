#include "update/Attempts.h"

#include <utility>

#include "services/Errors.h"

namespace launcher {

WideView SourceOfAttempt(const TransferSources& sources, int attempt) {
    return !sources.mirror.empty() && attempt < AttemptsPerTransfer - 1 ? sources.mirror : sources.base;
}

void WithRetries(const TransferSources& sources, const std::function<void(WideView source)>& attempt) {
    TextPair last;
    bool unreachable = false;
    for (int i = 0; i < AttemptsPerTransfer; ++i) {
        if (Stopping()) throw Cancelled();
        try {
            attempt(SourceOfAttempt(sources, i));
            return;
        } catch (const Cancelled&) {
            throw;
        } catch (const HttpError& e) {
            last = e.text;
            unreachable = e.unreachable;
        } catch (const ShownError& e) {
            last = e.text;
            unreachable = false;
        } catch (const std::exception& e) {
            last = Untranslated(ToWide(e.what()));
            unreachable = false;
        }
    }
    if (Stopping()) throw Cancelled();
    throw HttpError(std::move(last), unreachable, 0);
}

}  // namespace launcher
