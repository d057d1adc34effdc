#include "foundation/options/options_requester.h"

namespace Morvane {

OptionsRequester::~OptionsRequester() { SetController(nullptr); }

void OptionsRequester::SetController(OptionsRequesterRegistry* controller) {
    if (controller == m_controller) return;
    // Cleared before the old controller hears of it, so that its Remove, which
    // calls back here, finds nothing left to do.
    OptionsRequesterRegistry* old = m_controller;
    m_controller = nullptr;
    if (old != nullptr) old->RemoveOptionsRequester(this);
    m_controller = controller;
    if (controller != nullptr) controller->AddOptionsRequester(this);
}

}  // namespace Morvane
