"""Checks a launch file as far as a machine without ROS 2 launch can.

    python3 check_launch_file.py FILE [ARGUMENT ...]

FILE must compile, define generate_launch_description() without parameters at
its top level, and declare exactly the launch arguments named (in any order).
Nothing is imported or run, and no bytecode is written.
"""

import ast
import sys


def declared_arguments(tree):
    """First positional arguments of every DeclareLaunchArgument(...) call."""
    names = []
    for node in ast.walk(tree):
        if (isinstance(node, ast.Call) and isinstance(node.func, ast.Name)
                and node.func.id == 'DeclareLaunchArgument' and node.args
                and isinstance(node.args[0], ast.Constant)):
            names.append(node.args[0].value)
    return names


def problems(path, expected_arguments):
    with open(path, encoding='utf-8') as source_file:
        source = source_file.read()
    try:
        tree = compile(source, path, 'exec', flags=ast.PyCF_ONLY_AST)
        compile(tree, path, 'exec')
    except SyntaxError as error:
        return [f'does not compile: {error}']
    found = []
    entry = [node for node in tree.body
             if isinstance(node, ast.FunctionDef) and node.name == 'generate_launch_description']
    if not entry:
        found.append('defines no top-level generate_launch_description()')
    elif entry[0].args.args or entry[0].args.posonlyargs or entry[0].args.kwonlyargs:
        found.append('generate_launch_description() takes parameters')
    declared = declared_arguments(tree)
    if sorted(declared) != sorted(expected_arguments):
        found.append(f'declares {sorted(declared)}, expected {sorted(expected_arguments)}')
    return found


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    path, expected = argv[1], argv[2:]
    found = problems(path, expected)
    for problem in found:
        print(f'{path}: {problem}', file=sys.stderr)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
