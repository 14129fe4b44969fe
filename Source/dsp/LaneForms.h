#pragma once

// Which CPU form of the models' lane code runs, chosen once per model
// instance. Every form performs the same IEEE operations in the same order on
// each value, so every form gives the same output to the last bit; they differ
// only in how many instructions that takes.
namespace lanes
{
enum class Form
{
    plain, // two doubles side by side in ordinary registers: any CPU
    sse2,  // x86-64's baseline vector registers
    avx2,  // the same lanes with AVX2 encodings, and eight-float table scans
    neon   // arm64's vector registers
};

constexpr Form allForms[] = { Form::plain, Form::sse2, Form::avx2, Form::neon };

/** Whether this build has the form and this processor can run it. */
bool runs (Form form) noexcept;

/** The fastest form this processor runs. */
Form fastestForm() noexcept;

const char* nameOf (Form form) noexcept;

/** Samples per stretch when a model's work runs as separate passes over a
    block (and the most three or more compressor channels share at a time). */
constexpr int passLength = 256;
} // namespace lanes
