/* The window icon: 128 x 128 RGBA pixels. */
	.section .rodata
	.balign 16
	.global skarvelion_icon_rgba
skarvelion_icon_rgba:
	.incbin "icon-128.rgba"
	.section .note.GNU-stack,"",@progbits
