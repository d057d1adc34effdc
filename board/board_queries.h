// What board control asks of the board record and the capability answers.
//
// The start-up code implements this over its board record and capability
// singleton; tests install fixed answers. Names are those of the board record
// (GetBoardFamily ...) and of the capability queries (IsDemod2Active ...).
#pragma once

#include <cstdint>

namespace Morvane {

class BoardQueries {
  public:
    virtual ~BoardQueries() = default;

    // 1 Yltra, 4 Kelvra, 6 Vorna, 2 for the older models, 0 otherwise.
    virtual int GetBoardFamily() const = 0;
    virtual int GetModelNumber() const = 0;
    virtual bool IsKestromModel() const { return GetModelNumber() == 129; }
    virtual uint32_t GetSerialNumber() const = 0;
    virtual const char* GetAssemblyPartNumber() const = 0;
    virtual int GetSubFunctionalId() const = 0;
    // Whether the second receive path is built.
    virtual bool IsDemod2Active() const = 0;
};

// The answers board control uses; null until start-up installs them, and then
// every answer reads as 0 or false.
void SetBoardQueries(BoardQueries* queries);
BoardQueries* GetBoardQueries();

}  // namespace Morvane
