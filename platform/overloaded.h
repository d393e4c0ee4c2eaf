#pragma once
// One visitor out of several lambdas: std::visit(Overloaded{[](int) {...}, [](auto) {...}}, v).

namespace qob::platform {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace qob::platform
