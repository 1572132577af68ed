"""The functions a program can reach: its roots (the entry, or the exports
a test calls) and every function they call, directly or through others.
Only these are translated, so that what an unreached function uses (floating
point, say) does not stop the translation of the rest."""


def reachable_functions(module, roots):
    """The indices of the defined functions reachable from the roots, in
    index order."""
    seen = set()
    todo = list(roots)
    while todo:
        index = todo.pop()
        if index in seen:
            continue
        seen.add(index)
        function = module.functions[index]
        if function.imported:
            continue
        todo += [immediate for name, immediate in function.body if name == "call"]
    return sorted(index for index in seen if not module.functions[index].imported)
