#include "Programs.h"

namespace ostrid
{
const std::array<const char*, numPrograms> programNameTable {
    "Default", "Vocal", "De-Ess", "Drums fast", "Drums smooth", "Bus", "Bass"
};

namespace
{
struct ProgramRow
{
    double in, out;
    bool rel1, rel2, ds;
    int mode, ceiling;
    double attack, stereoLink, level;
    int analog;
    double mix;
};

constexpr ProgramRow rows[numPrograms] = {
    { 0.1,  0.7, false, false, false, 0, 10, 0.2, 0.0, 13.790836922, 1, 1.0 },
    { 0.06, 0.7, true,  true,  false, 0,  8, 0.2, 0.0, 8.70142984,   1, 1.0 },
    { 0.08, 0.7, false, false, false, 1, 10, 0.2, 0.0, 8.70142984,   1, 1.0 },
    { 0.04, 0.7, false, false, false, 0, 12, 0.2, 0.0, 8.70142984,   1, 1.0 },
    { 0.04, 0.7, true,  true,  false, 0, 16, 1.0, 0.0, 8.70142984,   1, 1.0 },
    { 0.07, 0.7, false, false, false, 0,  8, 0.5, 0.4, 8.70142984,   1, 1.0 },
    { 0.06, 0.7, true,  false, false, 0, 16, 0.2, 0.0, 8.70142984,   1, 1.0 },
};
} // namespace

ParameterSet factoryProgram (int index) noexcept
{
    const auto& r = rows[index < 0 ? 0 : (index >= numPrograms ? numPrograms - 1 : index)];

    ParameterSet p;
    p.In = r.in;
    p.Out = r.out;
    p.Rel1 = r.rel1;
    p.Rel2 = r.rel2;
    p.DS = r.ds;
    p.Mode = r.mode;
    p.Ceiling = r.ceiling;
    p.Attack = r.attack;
    p.StereoLink = r.stereoLink;
    p.Level = r.level;
    p.Analog = r.analog;
    p.Mix = r.mix;
    p.mono = true;
    return p;
}
} // namespace ostrid
