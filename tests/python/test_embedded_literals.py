"""embedded_literals: the thirty named constants the module works with, in
their fixed order, with their exact values and Python types."""

import quillon._parser_rs as m

EXPECTED = [
    ("protocol.DENIAL_PREFIX", "The user doesn't want to proceed with this tool use. The tool use was rejected"),
    ("protocol.DENIAL_KIND_USER_REJECTED", "user-rejected"),
    ("protocol.DENIAL_KIND_PERMISSION_RULE", "permission-rule"),
    ("protocol.USER_SAID_MARKER", "To tell you how to proceed, the user said:\n"),
    ("protocol.USER_SAID_TRAILER", "Note: The user's next message"),
    ("protocol.ANSWERED_PREFIX", "Your questions have been answered: "),
    ("protocol.ANSWERED_TRAILER", ". You can now continue with these answers in mind."),
    ("protocol.INTERRUPT_MARKER_PATTERN", r"(?:^\s*\[Request (?-i:[Ii])nterrupted by user)"),
    (
        "protocol.AGENT_INJECTION_PATTERN",
        r"(?:\A\s*<(?:teammate-message|scheduled-task)(?:[\s/>]|$))|(?:\A\s*# Augment Agent(?:\s|$))"
        r"|(?:\A\s*\[Role Rem(?-i:[Ii])nder(?:[\s:\]]|$))",
    ),
    ("mining.TRANSCRIPT_MESSAGE", "transcript_message"),
    ("mining.PLAN_REVIEW", "plan_review"),
    ("mining.INTERRUPT_REJECTION", "interrupt_rejection"),
    ("mining.REVIEW_COMMENT", "review_comment"),
    ("mining.QUESTION_ANSWER", "question_answer"),
    ("mining.DETECTOR_TRANSCRIPT_MESSAGE", "transcript_message"),
    ("mining.DETECTOR_EXIT_PLAN_REJECTION", "exit_plan_rejection"),
    ("mining.DETECTOR_PLAN_REENTRY", "plan_reentry"),
    ("mining.DETECTOR_DENIAL", "denial"),
    ("mining.DETECTOR_INTERRUPT", "interrupt"),
    ("mining.DETECTOR_REVIEW_COMMENT", "review_comment"),
    ("mining.DETECTOR_ASK_USER_QUESTION", "ask_user_question"),
    ("mining.ANSWER_PREVIEW_SEP", " selected preview:\n"),
    ("mining.ANSWER_NOTES_SEP", " notes: "),
    ("mining.NO_OPTION_SELECTED", "(no option selected)"),
    ("mining.NONE", 0.0),
    ("mining.LOW", 0.25),
    (
        "command.WRAPPER_COMMANDS",
        ["command", "doas", "env", "exec", "nice", "nohup", "sudo", "time", "timeout", "xargs"],
    ),
    (
        "command.MULTI_LEVEL_TOOLS",
        ["aws", "brew", "cargo", "docker", "gcloud", "gh", "git", "go", "jj", "kubectl", "npm", "npx", "pip",
         "pnpm", "terraform", "uv", "uvx", "yarn"],
    ),
    ("command.COMPOUND_OPS", ["&", "&&", ";", "|", "||"]),
    ("command.ASSIGNMENT_PATTERN", r"^\w+="),
]


def test_thirty_items_in_table_order_with_their_types():
    literals = m.embedded_literals()
    assert type(literals) is dict
    assert list(literals.items()) == EXPECTED
    # == alone would take the int 0 for the float 0.0
    assert [type(v) for v in literals.values()] == [type(v) for _, v in EXPECTED]
    assert type(literals["mining.NONE"]) is float
    words = [w for v in literals.values() if isinstance(v, list) for w in v]
    assert len(words) == 33 and all(type(w) is str for w in words)


def test_text_lengths_and_patterns_without_flags():
    literals = m.embedded_literals()
    assert len(literals["protocol.USER_SAID_MARKER"]) == 43 and literals["protocol.USER_SAID_MARKER"][-1] == "\n"
    assert len(literals["protocol.DENIAL_PREFIX"]) == 78
    assert len(literals["protocol.INTERRUPT_MARKER_PATTERN"]) == 46
    assert not literals["protocol.INTERRUPT_MARKER_PATTERN"].startswith("(?i)")
    assert not literals["protocol.AGENT_INJECTION_PATTERN"].startswith("(?i)")


def test_every_call_builds_new_objects():
    first, second = m.embedded_literals(), m.embedded_literals()
    assert first == second and first is not second
    assert first["command.WRAPPER_COMMANDS"] is not second["command.WRAPPER_COMMANDS"]
    first["command.WRAPPER_COMMANDS"].append("nohup2")
    first["protocol.DENIAL_PREFIX"] = "changed"
    third = m.embedded_literals()
    assert len(second["command.WRAPPER_COMMANDS"]) == 10
    assert third == second
