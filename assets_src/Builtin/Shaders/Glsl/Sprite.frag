#version 330 core
in vec4 v_color;
in vec2 v_texcoord;

uniform sampler2D u_texture;

out vec4 fragColor;

void main()
{
    fragColor = texture(u_texture, v_texcoord) * v_color;
}
