#pragma once
// Several lambdas as one visitor for std::visit.
namespace orva {

template <typename... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
template <typename... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

} // namespace orva
