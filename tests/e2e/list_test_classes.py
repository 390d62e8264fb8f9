"""Prints the test classes of an end-to-end script, one a line: the classes with test methods
of their own. The build runs each as a test of its own, so a long script's classes run side by
side."""

import ast
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    tree = ast.parse(f.read(), sys.argv[1])
for node in tree.body:
    if isinstance(node, ast.ClassDef) and any(
            isinstance(item, ast.FunctionDef) and item.name.startswith("test")
            for item in node.body):
        print(node.name)
