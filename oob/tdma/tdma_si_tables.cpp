// The layer's own SI parser behind the two interfaces the time plans and the
// acquisition read. A file of its own: the SI tables cannot share one with the
// TLS library's headers.
#include "oob/remote/si_parser.h"
#include "oob/tdma/tdma_remote.h"

namespace Morvane::OOB {

namespace {

class ParserControl : public SiControl {
  public:
    explicit ParserControl(SiParser& parser) : m_parser(parser) {}
    void Reset() override { m_parser.Reset(); }
    void SetGroup(uint32_t group) override { m_parser.SetGroup(static_cast<int32_t>(group)); }
    void UpdateSlotLimit() override { m_parser.UpdateSlotLimit(); }
    uint32_t GetMaxSlots() const override { return m_parser.GetMaxSlots(); }
    uint32_t GetMaxSlotsDuration() const override { return m_parser.GetMaxSlotsDuration(); }
    void SetLastSlotIndex(uint16_t index) override { m_parser.SetLastSlotIndex(index); }

  private:
    SiParser& m_parser;
};

}  // namespace

void TdmaRemote::UseOwnSiParser() {
    m_own_si_control = std::make_unique<ParserControl>(GetSiParser());
    m_si = &GetSiParser();
    m_si_control = m_own_si_control.get();
}

}  // namespace Morvane::OOB
