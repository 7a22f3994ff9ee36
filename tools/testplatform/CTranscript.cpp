#include "tools/testplatform/CTranscript.h"

#include <algorithm>

namespace TestPlatform {

void CTranscript::add(CTranscriptEntry entry) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    m_changed.notify_all();
}

std::vector<CTranscriptEntry> CTranscript::entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

bool CTranscript::waitFor(const std::function<bool(const CTranscriptEntry&)>& predicate,
                          std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::size_t checked = 0;
    return m_changed.wait_for(lock, timeout, [&] {
        const bool found =
            std::any_of(m_entries.begin() + static_cast<std::ptrdiff_t>(checked), m_entries.end(), predicate);
        checked = m_entries.size();
        return found;
    });
}

} // namespace TestPlatform
