// Seams: the one way a unit test stands in for what Wine cannot show (docs/seams.md lists each and why).
#pragma once

#include <functional>
#include <utility>

template <typename Signature>
class Seam;
template <typename Signature>
class ScopedFake;

// One object per seam, defined once beside the code that calls it, with the real function as its default: calling
// the seam calls the real function unless a ScopedFake has put a replacement in. Being its own object, a seam never
// shares a slot with another of the same signature. The constructor is constexpr, so a seam is ready before any
// code of the program runs (constant initialisation), and it holds no more than two pointers.
template <typename R, typename... Args>
class Seam<R(Args...)> {
public:
    using Real = R (*)(Args...);
    constexpr explicit Seam(Real real) : m_real(real) {}
    Seam(const Seam&) = delete;
    Seam& operator=(const Seam&) = delete;

    R operator()(Args... args) const {
        if (m_fake && *m_fake) {
            return (*m_fake)(std::forward<Args>(args)...);
        }
        return m_real(std::forward<Args>(args)...);
    }

private:
    friend class ScopedFake<R(Args...)>;
    Real m_real;
    const std::function<R(Args...)>* m_fake = nullptr;
};

// Puts a replacement into a seam for as long as it lives and the one before it back when it ends, so that a test
// that stops at a failed assertion leaves nothing of its own behind for the next one. Replacements nest (the
// innermost answers) and end in the reverse order of their start, as objects of one scope do. An empty replacement
// (nullptr) lets the real function answer for its lifetime, inside a fixture that fakes the seam.
template <typename R, typename... Args>
class ScopedFake<R(Args...)> {
public:
    ScopedFake(Seam<R(Args...)>& seam, std::function<R(Args...)> fake)
        : m_seam(seam), m_fake(std::move(fake)), m_previous(seam.m_fake) {
        m_seam.m_fake = &m_fake;
    }
    ~ScopedFake() { m_seam.m_fake = m_previous; }
    ScopedFake(const ScopedFake&) = delete;
    ScopedFake& operator=(const ScopedFake&) = delete;

private:
    Seam<R(Args...)>& m_seam;
    const std::function<R(Args...)> m_fake;
    const std::function<R(Args...)>* m_previous;
};

template <typename Signature, typename Fake>
ScopedFake(Seam<Signature>&, Fake) -> ScopedFake<Signature>;
