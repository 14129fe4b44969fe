#pragma once

#include "Lv2Ports.h"
#include "OstridVersion.h"
#include "dsp/Oversampler.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The one message the LV2 UI sends the plug-in on its control port: the
// plate menu's oversampling factor, as a patch:Set of a property no host
// lists among the parameters. Written by the UI, read by the plug-in's run.
namespace ostrid::lv2
{
struct MessageUrids
{
    explicit MessageUrids (const LV2_URID_Map* map)
    {
        if (map == nullptr)
            return;
        const auto id = [map] (const char* uri) { return map->map (map->handle, uri); };
        atomObject = id (LV2_ATOM__Object);
        atomInt = id (LV2_ATOM__Int);
        atomUrid = id (LV2_ATOM__URID);
        eventTransfer = id (LV2_ATOM__eventTransfer);
        patchSet = id (LV2_PATCH__Set);
        patchProperty = id (LV2_PATCH__property);
        patchValue = id (LV2_PATCH__value);
        oversampling = id ((std::string (lv2Uri) + oversamplingKeySuffix).c_str());
    }

    bool mapped() const noexcept { return oversampling != 0; }

    LV2_URID atomObject = 0, atomInt = 0, atomUrid = 0, eventTransfer = 0;
    LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0, oversampling = 0;
};

/** Room for the message and the forge's padding. */
using MessageBuffer = std::array<std::uint8_t, 96>;

/** The message choosing a factor, built in the buffer; nothing when it does not fit. */
inline const LV2_Atom* oversamplingMessage (const MessageUrids& u, const LV2_URID_Map* map, MessageBuffer& buffer, int factor)
{
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, const_cast<LV2_URID_Map*> (map));
    lv2_atom_forge_set_buffer (&forge, buffer.data(), buffer.size());
    LV2_Atom_Forge_Frame frame;
    const auto object = lv2_atom_forge_object (&forge, &frame, 0, u.patchSet);
    lv2_atom_forge_key (&forge, u.patchProperty);
    lv2_atom_forge_urid (&forge, u.oversampling);
    lv2_atom_forge_key (&forge, u.patchValue);
    const auto value = lv2_atom_forge_int (&forge, factor);
    lv2_atom_forge_pop (&forge, &frame);
    return object != 0 && value != 0 ? reinterpret_cast<const LV2_Atom*> (buffer.data()) : nullptr;
}

/** Calls `take` with each record of a padded list (an event, an object's
    property: a header ending in its atom), from `first` to `size` bytes, as
    far as every record fits: the host's buffer ends where the list says, and
    a record's own sizes need not tell the truth. */
template <typename Record, typename AtomOf, typename Take>
void forEachRecord (const std::uint8_t* bytes, std::uint64_t first, std::uint64_t size, AtomOf&& atomOf, Take&& take) noexcept
{
    for (std::uint64_t at = first; at + sizeof (Record) <= size;)
    {
        const auto* record = reinterpret_cast<const Record*> (bytes + at);
        const std::uint64_t length = sizeof (Record) + atomOf (*record).size;
        if (at + length > size)
            return;
        take (*record);
        at += (length + 7u) & ~std::uint64_t { 7 };
    }
}

/** Calls `take` with each event's atom of a sequence, as far as every size
    in it fits inside the sequence. */
template <typename Take>
void forEachEvent (const LV2_Atom_Sequence& sequence, Take&& take) noexcept
{
    forEachRecord<LV2_Atom_Event> (
        reinterpret_cast<const std::uint8_t*> (&sequence.body), sizeof (LV2_Atom_Sequence_Body),
        sequence.atom.size, [] (const LV2_Atom_Event& e) -> const LV2_Atom& { return e.body; },
        [&] (const LV2_Atom_Event& event) { take (event.body); });
}

/** An object's property values by key, read only within the object's own
    size (which the caller has checked against its buffer). */
inline void findProperties (const LV2_Atom_Object& object, LV2_URID keyA, const LV2_Atom*& a, LV2_URID keyB, const LV2_Atom*& b) noexcept
{
    a = b = nullptr;
    forEachRecord<LV2_Atom_Property_Body> (
        reinterpret_cast<const std::uint8_t*> (&object.body), sizeof (LV2_Atom_Object_Body), object.atom.size,
        [] (const LV2_Atom_Property_Body& p) -> const LV2_Atom& { return p.value; },
        [&] (const LV2_Atom_Property_Body& property) {
            if (property.key == keyA && a == nullptr)
                a = &property.value;
            else if (property.key == keyB && b == nullptr)
                b = &property.value;
        });
}

/** The factor an event asks for: one the plate offers, or nothing (another
    message, a malformed one, a factor we do not run). `atom`'s size must
    have been checked against its buffer (forEachEvent does). */
inline std::optional<int> oversamplingAsked (const MessageUrids& u, const LV2_Atom* atom) noexcept
{
    if (! u.mapped() || atom->type != u.atomObject || atom->size < sizeof (LV2_Atom_Object_Body))
        return std::nullopt;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*> (atom);
    if (object->body.otype != u.patchSet)
        return std::nullopt;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    findProperties (*object, u.patchProperty, property, u.patchValue, value);
    if (property == nullptr || property->type != u.atomUrid || property->size != sizeof (LV2_URID)
        || reinterpret_cast<const LV2_Atom_URID*> (property)->body != u.oversampling)
        return std::nullopt;
    if (value == nullptr || value->type != u.atomInt || value->size != sizeof (std::int32_t))
        return std::nullopt;
    const int factor = reinterpret_cast<const LV2_Atom_Int*> (value)->body;
    return Oversampler::offers (factor) ? std::optional<int> (factor) : std::nullopt;
}
} // namespace ostrid::lv2
