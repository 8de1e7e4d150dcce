#version 330 core
// Sprite quads in units of the current target, origin at the top-left corner.
in vec3 a_position;
in vec4 a_color;
in vec2 a_texcoord;

// The sprite pass's projection times its transform, a row-vector matrix sent row by row (GLSL
// sees its transpose, so matrix * v is v * matrix). The pass's default transform mirrors x,
// which is mirrored back here.
uniform mat4 u_matrix;
// (1, 1) on the window; (1, -1) inside a render target, whose rows are stored top row first so
// that its texture samples like a loaded image.
uniform vec2 pos_fix;

out vec4 v_color;
out vec2 v_texcoord;

void main()
{
    vec4 p = u_matrix * vec4(a_position, 1.0);
    gl_Position = vec4(-p.x * pos_fix.x, p.y * pos_fix.y, p.z, p.w);
    v_color = a_color;
    v_texcoord = a_texcoord;
}
